/*
 * Tells whether a frame would show something other than the last recorded one, by flattening the
 * UI into a list of 64-bit words and comparing it with the previous list. Record() walks the UI,
 * writes the place, paint and kind-specific state of the shown graphics through a Recorder, and
 * keeps the new list for the next comparison. During the same walk it works out how long until a
 * focused input's caret flips.
 */
#include "platform/render/FrameContent.h"

#include <bit>
#include <cmath>
#include <functional>
#include <string_view>

#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiWalk.h"

namespace gh {
namespace {

class Recorder {
 public:
  explicit Recorder(std::vector<uint64_t>& out) : out_(out) {}
  void Word(uint64_t v) { out_.push_back(v); }
  // Floats are compared by their bits, so a NaN equals the same NaN, while 0 and -0 count as
  // different.
  void Number(float v) { out_.push_back(std::bit_cast<uint32_t>(v)); }
  void Flag(bool v) { out_.push_back(v ? 1 : 0); }
  // A text takes one word whatever its length: its hash stands in for the characters.
  void Text(std::string_view s) { out_.push_back(std::hash<std::string_view>{}(s)); }
  void Area(const Rect& r) {
    Number(r.x);
    Number(r.y);
    Number(r.w);
    Number(r.h);
  }
  void Paint(Color c) {
    Number(c.r);
    Number(c.g);
    Number(c.b);
    Number(c.a);
  }

 private:
  std::vector<uint64_t>& out_;
};

// The caret is shown in the first half of every second of frame time.
constexpr double BLINK_PERIOD = 1.0;

}  // namespace

bool FrameContent::Record(Runtime& runtime, int width, int height, double time) {
  // The swap at the end leaves an older list here; clearing it keeps its memory for reuse.
  now_.clear();
  untilChange_ = std::numeric_limits<double>::infinity();
  Recorder r(now_);
  r.Word(static_cast<uint64_t>(width));
  r.Word(static_cast<uint64_t>(height));
  WalkUi(runtime, true, [&](SceneObject& object, const UiPlace& place) {
    if (place.alpha <= 0) return false;
    LayoutRect* rect = LayoutRect::Of(object);
    if (!rect) return true;
    bool placed = false;
    for (size_t i = 0; i < object.componentCount(); ++i) {
      auto* g = dynamic_cast<Graphic*>(object.component(i));
      if (!g || !g->Shown()) continue;
      // The place is written once, before the object's first shown graphic, so moving an object
      // that shows none changes nothing in the list.
      if (!placed) {
        r.Word(0x706c616365);  // a new object's place
        r.Area(place.rect);
        r.Flag(place.clipped);
        if (place.clipped) r.Area(place.clip);
        r.Number(place.alpha);
        r.Number(place.scale);
        r.Number(place.canvasHeight);
        r.Number(rect->rotation());
        r.Number(rect->pivot.x);
        r.Number(rect->pivot.y);
        placed = true;
      }
      r.Word(static_cast<uint64_t>(g->kind()));
      r.Paint(g->DrawColor());
      switch (g->kind()) {
        case GraphicKind::Image: {
          const auto& image = static_cast<const Image&>(*g);
          r.Text(image.sprite.name());
          r.Flag(image.preserveAspect);
          break;
        }
        case GraphicKind::RawImage: {
          const auto& image = static_cast<const RawImage&>(*g);
          const auto& buffer = image.pixels();
          // The address tells buffers apart, and the version tells states of one buffer apart; no
          // buffer gives 0 for both.
          r.Word(reinterpret_cast<uintptr_t>(buffer.get()));
          r.Word(buffer ? buffer->version() : 0);
          r.Area(image.uvRect);
          break;
        }
        case GraphicKind::TextLabel: {
          const auto& label = static_cast<const TextLabel&>(*g);
          label.LayoutFor(place.rect.w);
          r.Word(label.layoutVersion());
          r.Text(label.text);
          r.Text(label.font);
          r.Number(label.fontSize);
          r.Word(static_cast<uint64_t>(label.alignment));
          r.Flag(label.bold);
          break;
        }
        case GraphicKind::TextInput: {
          const auto& input = static_cast<const TextInput&>(*g);
          // Padding is taken off both sides and the width stops at 0: width 10 with padding 8
          // gives 0, not -6.
          input.Layout(std::max(0.0f, place.rect.w - 2 * input.padding));
          r.Word(input.layoutVersion());
          r.Text(input.shownText());
          r.Text(input.placeholder);
          r.Text(input.font);
          r.Number(input.fontSize);
          r.Number(input.padding);
          r.Flag(input.multiLine);
          r.Paint(input.placeholderColor);
          r.Paint(input.caretColor);
          r.Paint(input.selectionColor);
          r.Flag(input.focused());
          if (input.focused()) {
            r.Word(input.caret());
            r.Word(input.selectionBegin());
            r.Word(input.selectionEnd());
            const double phase = std::fmod(time, BLINK_PERIOD);
            // Only this flag is recorded, not the time, so frames within the same half second
            // match. At time 3.2 the phase is 0.2: shown, with 0.3 s to go; at 3.7 it is hidden,
            // again with 0.3 s to go.
            const bool caretShown = phase < BLINK_PERIOD / 2;
            r.Flag(caretShown);
            const double next = caretShown ? BLINK_PERIOD / 2 - phase : BLINK_PERIOD - phase;
            untilChange_ = std::min(untilChange_, next);
          }
          break;
        }
      }
    }
    return true;
  });
  const bool changed = now_ != last_;
  last_.swap(now_);
  return changed;
}

}  // namespace gh
