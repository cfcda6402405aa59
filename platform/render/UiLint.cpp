#include "platform/render/UiLint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "platform/core/SceneObject.h"
#include "platform/render/DrawnFrame.h"
#include "platform/ui/Button.h"
#include "platform/ui/FontLibrary.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapReach.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/TextLayout.h"

namespace gh {
namespace {

using Element = DrawnFrame::Element;
using Piece = DrawnFrame::Piece;

std::string Size(const PixelRect& r) { return std::to_string(r.w) + " x " + std::to_string(r.h) + " px"; }

std::string Where(const PixelRect& r) {
  return Size(r) + " at (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")";
}

// The whole pixels a rectangle touches.
PixelRect Outward(const FloatRect& f) {
  PixelRect r{static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)), 0, 0};
  r.w = static_cast<int>(std::ceil(f.x + f.w)) - r.x;
  r.h = static_cast<int>(std::ceil(f.y + f.h)) - r.y;
  return r;
}

// Whether `inner` passes `outer` at some edge by more than the slack; which edges in `sides`.
std::string Passes(const PixelRect& inner, const PixelRect& outer, bool horizontalOnly = false) {
  const int s = UiLint::SLACK;
  std::string sides;
  auto add = [&](const char* side) { sides += sides.empty() ? side : std::string(", ") + side; };
  if (outer.x - inner.x > s) add("left");
  if (inner.right() - outer.right() > s) add("right");
  if (!horizontalOnly) {
    if (outer.y - inner.y > s) add("top");
    if (inner.bottom() - outer.bottom() > s) add("bottom");
  }
  return sides;
}

bool Meaningful(const PixelRect& r) { return r.w > UiLint::SLACK && r.h > UiLint::SLACK; }

template <class T>
T* NearestActive(const SceneObject* object) {
  for (const SceneObject* o = object; o; o = o->parent()) {
    if (T* t = o->GetComponent<T>(); t && t->IsActiveAndEnabled()) return t;
  }
  return nullptr;
}

Button* TappableButton(const SceneObject& object) {
  Button* b = object.GetComponent<Button>();
  return b && b->IsActiveAndEnabled() && b->interactable() ? b : nullptr;
}

// WCAG relative luminance of an sRGB colour with 0..1 channels.
double Luminance(double r, double g, double b) {
  auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

std::string Hex(uint32_t rgb) {
  char s[8];
  std::snprintf(s, sizeof s, "#%06X", rgb & 0xFFFFFFu);
  return s;
}

// A contrast figure as people write it: "4.5", "7".
std::string Figure(double ratio) {
  char s[16];
  std::snprintf(s, sizeof s, "%g", ratio);
  return s;
}

// Decodes one UTF-8 character at `i` (moving past it); U+FFFD for a bad byte.
char32_t NextChar(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (more < 0) return 0xFFFD;
  char32_t c = more == 0 ? b : b & (0x3F >> more);
  for (; more > 0 && i < s.size(); --more) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

std::string CodePoint(char32_t c) {
  char s[16];
  std::snprintf(s, sizeof s, "U+%04X", static_cast<unsigned>(c));
  return s;
}

// One text as seen on this frame.
struct SeenText {
  size_t piece;
  const SceneObject* object;
  PixelRect seen;  // its ink cut to its clip and the screen
  std::vector<PixelRect> uncovered;
  bool fading = false;  // under a group opacity below 1: on its way in or out
};

class Checker {
 public:
  Checker(const DrawnFrame& frame, const UiInput& input, double minContrast,
          std::vector<LintContrast>* contrasts)
      : f_(frame), input_(input), minContrast_(minContrast), contrasts_(contrasts) {}

  std::vector<LintProblem> Run() {
    std::vector<SeenText> texts;
    for (size_t i = 0; i < f_.pieces.size(); ++i) {
      if (auto seen = CheckText(i)) texts.push_back(std::move(*seen));
    }
    CheckOverlaps(texts);
    CheckTargets();
    std::stable_sort(problems_.begin(), problems_.end(), [](const Ordered& a, const Ordered& b) {
      return a.order != b.order ? a.order < b.order : a.problem.kind < b.problem.kind;
    });
    std::vector<LintProblem> out;
    out.reserve(problems_.size());
    for (auto& p : problems_) out.push_back(std::move(p.problem));
    return out;
  }

 private:
  struct Ordered {
    size_t order;
    LintProblem problem;
  };

  void Report(size_t order, LintKind kind, const SceneObject& object, std::string detail) {
    problems_.push_back({order, {kind, object.Path(), std::move(detail)}});
  }

  // The clip, overflow, contrast and glyph checks of one text; what is seen of it, if anything.
  std::optional<SeenText> CheckText(size_t index) {
    const Piece& p = f_.pieces[index];
    if (!p.text || p.ink.empty() || p.textColor.a <= 0) return std::nullopt;
    const Element& e = f_.elements[p.element];
    const SceneObject& object = *e.object;
    const bool input = p.graphic->kind() == GraphicKind::TextInput;
    // An input shows its text inside its own rectangle by design; only its outer clip counts.
    const PixelRect own = Outward(e.rect);
    const PixelRect ink = input ? p.ink.Intersect(own) : p.ink;
    if (ink.empty()) return std::nullopt;
    const PixelRect seen = ink.Intersect(e.clip);
    const bool scrolled = NearestActive<ScrollView>(&object) != nullptr;
    std::vector<PixelRect> uncovered;
    if (!seen.empty()) {
      uncovered = f_.Uncovered(seen, index + 1, object);
      if (uncovered.empty()) {  // wholly painted over: not seen
        if (scrolled) CheckCovered(index, object, seen);
        return std::nullopt;
      }
    }
    const bool outside = seen.empty();
    if (outside) {
      // Scrolled out of view: it comes back when scrolled; otherwise no one can ever see it.
      const bool sideways = ink.right() <= e.clip.x || ink.x >= e.clip.right();
      if (!scrolled || sideways) {
        Report(index, LintKind::Clipped, object,
               "its text (" + Where(ink) + ") lies wholly outside its clip and the screen (" +
                   Where(e.clip) + ")");
      }
      return std::nullopt;
    }
    const std::string cut = Passes(ink, e.clip, scrolled);
    if (!cut.empty()) {
      const bool byScreen = !Passes(ink, f_.screen(), scrolled).empty();
      Report(index, LintKind::Clipped, object,
             "its text (" + Where(ink) + ") is cut at the " + cut + " by " +
                 (byScreen ? "the screen's edge" : "its clip (" + Where(e.clip) + ")"));
    }
    if (!input) {
      const std::string over = Passes(ink, own);
      if (!over.empty()) {
        Report(index, LintKind::Overflow, object,
               "its text is drawn " + Size(ink) + ", past the " + over + " of its rectangle (" +
                   Where(own) + ")");
      }
    }
    // Mid-fade (under a group opacity below 1) or behind a modal dialog, a text is not read as it
    // stands: its contrast is judged once it is in full view.
    if (e.alpha >= 1 && !UnderModal(index, object)) CheckContrast(index, p, object, uncovered);
    CheckGlyphs(index, p, object);
    if (!input) CheckBrokenWords(index, p, object);
    return SeenText{index, &object, seen, std::move(uncovered), e.alpha < 1};
  }

  void CheckContrast(size_t index, const Piece& p, const SceneObject& object,
                     const std::vector<PixelRect>& parts) {
    const Color& c = p.textColor;
    const uint32_t ink = (uint32_t{Color::Byte(c.r)} << 16) | (uint32_t{Color::Byte(c.g)} << 8) |
                         Color::Byte(c.b);
    auto near = [&](uint32_t px) {
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((px >> shift) & 0xFF) - static_cast<int>((ink >> shift) & 0xFF)) > 6) {
          return false;
        }
      }
      return true;
    };
    counts_.clear();
    size_t inkPixels = 0;
    for (const PixelRect& r : parts) {
      for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
          const uint32_t px = f_.Pixel(x, y) & 0xFFFFFF;
          if (near(px)) {
            ++inkPixels;
          } else {
            ++counts_[px];
          }
        }
      }
    }
    // The background: the commonest colour that is not the text's own (all of it when the text
    // is drawn in the colour behind it).
    uint32_t back = ink;
    size_t best = 0;
    for (const auto& [colour, n] : counts_) {
      if (n > best || (n == best && colour < back)) {
        back = colour;
        best = n;
      }
    }
    if (best == 0 && inkPixels == 0) return;
    auto channel = [](uint32_t v, int shift) { return static_cast<double>((v >> shift) & 0xFF) / 255.0; };
    const double a = std::clamp(static_cast<double>(c.a), 0.0, 1.0);
    // The text as painted: its colour over the background at its alpha.
    const double tr = c.r * a + channel(back, 16) * (1 - a), tg = c.g * a + channel(back, 8) * (1 - a),
                 tb = c.b * a + channel(back, 0) * (1 - a);
    const double lt = Luminance(tr, tg, tb);
    const double lb = Luminance(channel(back, 16), channel(back, 8), channel(back, 0));
    const double ratio = (std::max(lt, lb) + 0.05) / (std::min(lt, lb) + 0.05);
    if (contrasts_) contrasts_->push_back({object.Path(), ratio});
    if (ratio + 1e-9 < minContrast_) {
      char r[16];
      std::snprintf(r, sizeof r, "%.2f", ratio);
      const uint32_t shown = (uint32_t{Color::Byte(static_cast<float>(tr))} << 16) |
                             (uint32_t{Color::Byte(static_cast<float>(tg))} << 8) |
                             Color::Byte(static_cast<float>(tb));
      Report(index, LintKind::Contrast, object,
             std::string("contrast ") + r + ":1, text " + Hex(shown) + " on " + Hex(back) +
                 " (" + Figure(minContrast_) + ":1 at least)");
    }
  }

  // A text in a scroll view whose seen ink is wholly painted over, and would be seen but for
  // the controls (buttons, text inputs) outside that scroll view drawn over its visible area:
  // the content has slid under a fixed control.
  void CheckCovered(size_t index, const SceneObject& object, const PixelRect& seen) {
    const ScrollView* view = NearestActive<ScrollView>(&object);
    if (!view || UnderModal(index, object)) return;
    const SceneObject& port = *view->object();
    auto fixedControl = [&](const Piece& q) {
      const SceneObject* control = ControlOf(f_.elements[q.element].object);
      return control && !IsWithin(control, port);
    };
    const std::vector<PixelRect> bare = f_.Uncovered(seen, index + 1, object, fixedControl);
    if (bare.empty()) return;  // painted over by something else (a screen or card above it)
    for (size_t k = index + 1; k < f_.pieces.size(); ++k) {
      const Piece& q = f_.pieces[k];
      if (!q.opaque || !fixedControl(q)) continue;
      const bool over = std::any_of(bare.begin(), bare.end(), [&](const PixelRect& r) {
        return !q.cover.Intersect(r).empty();
      });
      if (!over) continue;
      Report(index, LintKind::Covered, object,
             "its text (" + Where(seen) + ") is painted over by the control " +
                 ControlOf(f_.elements[q.element].object)->Path() + " (" + Where(q.cover) +
                 "), drawn over its scroll view");
      return;
    }
  }

  // The button or text input that `object` is or belongs to, or nullptr.
  static const SceneObject* ControlOf(const SceneObject* object) {
    for (const SceneObject* o = object; o; o = o->parent()) {
      if (TappableButton(*o)) return o;
      if (const TextInput* field = o->GetComponent<TextInput>(); field && field->Shown()) return o;
    }
    return nullptr;
  }

  // Lines the layout broke inside a word (the word alone wider than the box): a user reads two
  // pieces, "Res" and "et".
  void CheckBrokenWords(size_t index, const Piece& p, const SceneObject& object) {
    const TextLayout& layout = *p.layout;
    const std::vector<TextLine>& lines = layout.lines();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (!lines[i].brokenInWord) continue;
      const std::string& plain = layout.plain();
      // The word around the break: from the line's last space to the next line's first.
      size_t from = plain.rfind(' ', lines[i].end > 0 ? lines[i].end - 1 : 0);
      from = from == std::string::npos || from < lines[i].begin ? lines[i].begin : from + 1;
      size_t to = plain.find_first_of(" \n", lines[i + 1].begin);
      if (to == std::string::npos || to > lines[i + 1].end) to = lines[i + 1].end;
      Report(index, LintKind::BrokenWord, object,
             "line " + std::to_string(i + 1) + " breaks inside a word wider than its box: \"" +
                 plain.substr(from, lines[i].end - from) + "/" +
                 plain.substr(lines[i + 1].begin, to - lines[i + 1].begin) + "\"");
      return;
    }
  }

  void CheckGlyphs(size_t index, const Piece& p, const SceneObject& object) {
    const TextLayout& layout = *p.layout;
    const std::string& plain = layout.plain();
    std::string missing;
    int count = 0;
    // Each character that no font of the face's fallback chain draws (it shows as a box).
    for (size_t i = 0; i < plain.size();) {
      const size_t at = i;
      const char32_t ch = NextChar(plain, i);
      if (FontLibrary::FirstMissingCharacter(std::string_view(plain).substr(at, i - at),
                                             layout.style().face) == 0) {
        continue;
      }
      if (++count <= 8) missing += (missing.empty() ? "" : " ") + CodePoint(ch);
    }
    if (count > 0) {
      Report(index, LintKind::MissingGlyph, object,
             std::to_string(count) + " character(s) without a glyph in " + layout.style().face +
                 ": " + missing + (count > 8 ? " ..." : ""));
    }
  }

  // Whether a layer taking every tap on the screen (a modal dialog's backdrop) is drawn after
  // piece `index`, by something other than `owner`: what lies under it is the background of the
  // dialog, not a screen in use.
  bool UnderModal(size_t index, const SceneObject& owner) const {
    for (size_t k = index + 1; k < f_.pieces.size(); ++k) {
      if (IsModalLayer(f_.pieces[k]) && !IsWithin(f_.elements[f_.pieces[k].element].object, owner)) {
        return true;
      }
    }
    return false;
  }
  bool IsModalLayer(const Piece& q) const {
    return q.takesInput && !q.text && q.alpha > 0 && q.area.Contains(f_.screen());
  }

  // Whether an opaque-enough plain layer drawn strictly between pieces `lo` and `hi` (and
  // belonging to neither `a` nor `b`) lies over all of `area`: then one is above the other.
  bool LayerBetween(size_t lo, size_t hi, const PixelRect& area, const SceneObject& a,
                    const SceneObject& b) const {
    for (size_t k = lo + 1; k < hi; ++k) {
      const Piece& q = f_.pieces[k];
      const SceneObject* owner = f_.elements[q.element].object;
      if (IsWithin(owner, a) || IsWithin(owner, b)) continue;
      if (IsModalLayer(q)) return true;
      if (q.text || q.alpha < 0.5f) continue;
      if (!q.plainFill && q.graphic->kind() != GraphicKind::RawImage) continue;
      if (q.area.Contains(area)) return true;
    }
    return false;
  }

  // Whether any part of `area` is seen (not painted over by an opaque piece from `after` on).
  bool Seen(const PixelRect& area, size_t after, const SceneObject& owner) const {
    return !f_.Uncovered(area, after, owner).empty();
  }

  void CheckOverlaps(const std::vector<SeenText>& texts) {
    for (size_t j = 0; j < texts.size(); ++j) {
      const SeenText& later = texts[j];
      for (size_t i = 0; i < j; ++i) {
        const SeenText& earlier = texts[i];
        if (later.fading || earlier.fading) continue;  // judged once both are in full view
        if (IsWithin(later.object, *earlier.object) || IsWithin(earlier.object, *later.object)) continue;
        const PixelRect both = earlier.seen.Intersect(later.seen);
        if (!Meaningful(both)) continue;
        if (LayerBetween(earlier.piece, later.piece, both, *earlier.object, *later.object)) continue;
        if (!Seen(both, later.piece + 1, *later.object)) continue;
        Report(later.piece, LintKind::Overlap, *later.object,
               "its text overlaps the text of " + earlier.object->Path() + " (" + Where(both) + ")");
      }
    }
    for (const Element& e : f_.elements) {
      if (!TappableButton(*e.object) || e.shown.empty()) continue;
      const SceneObject& button = *e.object;
      for (const SeenText& t : texts) {
        if (t.fading || IsWithin(t.object, button)) continue;
        const PixelRect both = t.seen.Intersect(e.shown);
        if (!Meaningful(both)) continue;
        const size_t lo = std::min(t.piece, e.firstPiece), hi = std::max(t.piece, e.firstPiece);
        if (LayerBetween(lo, hi, both, *t.object, button)) continue;
        if (!Seen(both, hi + 1, *t.object) || !Seen(both, hi + 1, button)) continue;
        Report(t.piece, LintKind::Overlap, *t.object,
               "its text overlaps the button " + button.Path() + " (" + Where(both) + ")");
      }
    }
  }

  void CheckTargets() {
    for (const Element& e : f_.elements) {
      auto& object = const_cast<SceneObject&>(*e.object);
      const bool button = TappableButton(object) != nullptr;
      const TextInput* field = object.GetComponent<TextInput>();
      const bool input = field && field->Shown() && field->takesInput;
      if (!button && !input) continue;
      const size_t order = e.firstPiece;
      const bool seen = f_.Visible(object).has_value();
      if (button) CheckReach(order, object);
      if (seen) {
        const float w = e.rect.w / e.scale, h = e.rect.h / e.scale;
        if (std::min(w, h) + 1e-3f < UiLint::MIN_TARGET) {
          Report(order, LintKind::SmallTarget, object,
                 "its touch target is " + std::to_string(static_cast<int>(std::lround(w))) + " x " +
                     std::to_string(static_cast<int>(std::lround(h))) + " units (" +
                     std::to_string(static_cast<int>(UiLint::MIN_TARGET)) + " at least either way)");
        }
      }
    }
  }

  void CheckReach(size_t order, SceneObject& object) {
    const TapReach reach = ReachByTap(object, input_);
    if (reach.reachable()) return;
    switch (*reach.refusal) {
      case TapRefusal::Clipped:
      case TapRefusal::OffScreen:
        if (ReachableByScrolling(object, reach.pixel)) return;
        break;
      case TapRefusal::Covered:
        if (const Element* by = reach.coveredBy ? f_.Find(*reach.coveredBy) : nullptr;
            (by && by->shown.Contains(f_.screen())) || UnderModal(order, object)) {
          return;  // behind a modal dialog (backdrop or card), which takes every tap by design
        }
        [[fallthrough]];
      case TapRefusal::NothingThere:
        if (!f_.Visible(object)) return;  // painted over as a whole: not shown
        break;
      default:
        return;  // inactive, disabled, hidden: not a button on screen
    }
    Report(order, LintKind::Unreachable, object, reach.reason);
  }

  // Inside a scroll view, a centre above or below the viewport (but not beside it) can be
  // scrolled into reach.
  bool ReachableByScrolling(const SceneObject& object, Vec2 pixel) const {
    const ScrollView* view = NearestActive<ScrollView>(object.parent());
    if (!view) return false;
    const LayoutRect* port = view->viewport.get();
    const SceneObject* portObject = port ? port->object() : view->object();
    const Element* e = f_.Find(*portObject);
    if (!e) return false;
    const PixelRect area = e->shown;
    return pixel.x >= static_cast<float>(area.x) && pixel.x < static_cast<float>(area.right());
  }

  const DrawnFrame& f_;
  const UiInput& input_;
  double minContrast_;
  std::vector<LintContrast>* contrasts_;
  std::vector<Ordered> problems_;
  std::unordered_map<uint32_t, size_t> counts_;
};

}  // namespace

const char* LintKindName(LintKind kind) {
  switch (kind) {
    case LintKind::Clipped: return "clipped";
    case LintKind::Covered: return "covered";
    case LintKind::Overflow: return "overflow";
    case LintKind::BrokenWord: return "broken-word";
    case LintKind::Overlap: return "overlap";
    case LintKind::Unreachable: return "unreachable";
    case LintKind::Contrast: return "contrast";
    case LintKind::MissingGlyph: return "missing-glyph";
    case LintKind::SmallTarget: return "small-target";
  }
  return "?";
}

std::vector<LintProblem> UiLint::Check(std::vector<LintContrast>* contrasts) const {
  return Checker(frame_, input_, minContrast_, contrasts).Run();
}

}  // namespace gh
