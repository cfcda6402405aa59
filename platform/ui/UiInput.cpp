/*
 * Turns queued window events into presses, drags, focus moves and text edits. The public event
 * methods only append to queue_; once per frame DeliverInput() swaps that list out and Handle()
 * dispatches it in arrival order. Pointer events share pressed_, dragTarget_ and dragging_ from
 * press to release, so OnDown, OnMove and OnUp depend on running in that order. Keys go through
 * OnKey to the control in focus_, which SetFocus alone changes. Positions arrive in window pixels
 * with y down and are converted to canvas units with y up through the root canvas's scale.
 */
#include "platform/ui/UiInput.h"

#include <cmath>

#include "platform/core/Runtime.h"
#include "platform/device/Keyboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/FocusOrder.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/UiWalk.h"

namespace gh {
namespace {

// Starts at the object itself and returns null for a null object. A disabled or inactive component
// does not end the search; it goes on to the parents.
template <class T>
T* NearestAbove(SceneObject* object) {
  for (SceneObject* o = object; o; o = o->parent()) {
    if (T* t = o->GetComponent<T>(); t && t->IsActiveAndEnabled()) return t;
  }
  return nullptr;
}

const SceneObject& RootOf(const SceneObject& object) {
  const SceneObject* o = &object;
  while (o->parent()) o = o->parent();
  return *o;
}

// Only a Canvas on the root counts, with the same default WalkUi uses, so scales computed here
// agree with the places the walk hands out.
Vec2 ReferenceOf(const SceneObject& object) {
  const Canvas* canvas = RootOf(object).GetComponent<Canvas>();
  return canvas ? canvas->referenceResolution : Canvas::DEFAULT_REFERENCE;
}

}  // namespace

UiInput::UiInput(Runtime& runtime) : runtime_(runtime) {}

UiInput::~UiInput() { runtime_.RemoveFrameHooks(this); }

void UiInput::Push(Kind kind, Vec2 pixel, float amount, Key key, bool shift, bool control,
                   std::string_view text) {
  Pending& p = queue_.emplace_back();
  p.kind = kind;
  p.pixel = pixel;
  p.amount = amount;
  p.key = key;
  p.shift = shift;
  p.control = control;
  p.text.assign(text);
}

void UiInput::PointerDown(Vec2 pixel) { Push(Kind::Down, pixel); }
void UiInput::PointerMove(Vec2 pixel) { Push(Kind::Move, pixel); }
void UiInput::PointerUp(Vec2 pixel) { Push(Kind::Up, pixel); }
void UiInput::Wheel(Vec2 pixel, float notches) { Push(Kind::Wheel, pixel, notches); }
void UiInput::KeyDown(Key key, bool shift, bool control) {
  Push(Kind::KeyDown, {}, 0, key, shift, control);
}
void UiInput::KeyUp(Key key) { Push(Kind::KeyUp, {}, 0, key); }
void UiInput::Text(std::string_view utf8) { Push(Kind::Text, {}, 0, Key::A, false, false, utf8); }

// Flips y about the canvas height and scales: at scale 2 on a canvas 600 high, (10, 590) becomes
// pixel (20, 20). HitTest applies the inverse.
Vec2 UiInput::PixelOf(const SceneObject& object, Vec2 canvasPoint) {
  const Vec2 reference = ReferenceOf(object);
  const float scale = Canvas::ScaleFor(reference);
  const Vec2 size = Canvas::SizeFor(reference);
  return {canvasPoint.x * scale, (size.y - canvasPoint.y) * scale};
}

Graphic* UiInput::HitTest(Vec2 pixel) const {
  Graphic* hit = nullptr;
  WalkUi(runtime_, false, [&](SceneObject& object, const UiPlace& place) {
    // Opacity multiplies down the tree, so nothing below a fully transparent object can show and
    // the subtree is skipped.
    if (place.alpha <= 0) return false;
    const Vec2 p{pixel.x / place.scale, place.canvasHeight - pixel.y / place.scale};
    if (place.clipped && !place.clip.Contains(p)) return true;
    // A miss still descends, because children may lie outside their parent's rectangle.
    if (!LayoutRect::Of(object) || !place.rect.Contains(p)) return true;
    for (size_t i = 0; i < object.componentCount(); ++i) {
      auto* g = dynamic_cast<Graphic*>(object.component(i));
      if (g && g->takesInput && g->Shown()) hit = g;
    }
    return true;
  });
  return hit;
}

TextInput* UiInput::focused() const { return dynamic_cast<TextInput*>(focus_.get()); }

void UiInput::Focus(TextInput* input) {
  SetFocus(input);
  focusVisible_ = false;
}

void UiInput::SetFocus(Component* control) {
  // Refocusing the same control skips the notifications but still scrolls it into view below.
  if (focus_.get() != control) {
    // Runs before focus_ changes, because focused() reads it.
    if (TextInput* old = focused()) old->SetFocused(false);
    focus_ = control;
    if (auto* input = dynamic_cast<TextInput*>(control)) input->SetFocused(true);
  }
  if (!control) return;
  if (ScrollView* view = FocusOrder::ScrollViewOf(control->object()->parent())) {
    if (LayoutRect* rect = LayoutRect::Of(*control->object())) view->Reveal(rect->worldRect());
  }
}

bool UiInput::MoveFocus(int step, const ScrollView* within) {
  std::vector<FocusStop> stops = FocusOrder::Collect(runtime_, *this);
  if (within) {
    std::erase_if(stops, [&](const FocusStop& s) {
      return FocusOrder::ScrollViewOf(s.control->object()->parent()) != within;
    });
  }
  if (stops.empty()) return false;
  const int n = static_cast<int>(stops.size());
  const int at = FocusOrder::IndexOf(stops, focus_.get());
  int next = 0;
  // No current stop, including a focus filtered out by `within`: enter from the end the step comes
  // from.
  if (at < 0) {
    next = step > 0 ? 0 : n - 1;
  } else {
    next = at + step;
    // Inside a view there is no wrapping; false tells OnKey to scroll instead.
    if (within && (next < 0 || next >= n)) return false;
    // C++ % keeps the sign, so n is added: from stop 0 of 3, step -1 gives -1, then 2.
    next = (next % n + n) % n;
  }
  SetFocus(stops[static_cast<size_t>(next)].control);
  focusVisible_ = true;
  return true;
}

void UiInput::PressCancel() {
  const std::vector<FocusStop> stops = FocusOrder::Collect(runtime_, *this);
  // Reading order is not drawing order: the topmost is the one drawn last.
  Button* top = nullptr;
  WalkUi(runtime_, false, [&](SceneObject& object, const UiPlace&) {
    if (auto* b = object.GetComponent<Button>(); b && b->cancel &&
                                                 FocusOrder::IndexOf(stops, b) >= 0) {
      top = b;
    }
    return true;
  });
  if (top) top->Click();
}

void UiInput::OnKey(Key key, bool shift, bool control) {
  if (key == Key::Tab) {
    MoveFocus(shift ? -1 : 1);
    return;
  }
  Component* focus = focus_.get();
  if (auto* input = dynamic_cast<TextInput*>(focus)) {
    switch (input->HandleKey(key, shift, control)) {
      case TextInput::KeyResult::Submitted:
        if (Button* submit = input->submitButton.get()) {
          // Moving the focus first ends editing in the field before the click's handlers run.
          SetFocus(submit);
          focusVisible_ = true;
          submit->Click();
        } else {
          MoveFocus(1);
        }
        return;
      case TextInput::KeyResult::Dismissed:
        SetFocus(nullptr);
        return;
      case TextInput::KeyResult::Ignored:
        // Left and Right are not passed on here, so a caret key the field ignores does not move
        // the focus away.
        if (key == Key::Up || key == Key::Down) MoveFocus(key == Key::Up ? -1 : 1);
        return;
      case TextInput::KeyResult::Handled:
        return;
    }
  }
  switch (key) {
    case Key::Enter:
    case Key::Space:
      // Only while a pointer could press it too (not behind a dialog opened since).
      if (auto* button = dynamic_cast<Button*>(focus);
          button && FocusOrder::IndexOf(FocusOrder::Collect(runtime_, *this), button) >= 0) {
        button->Click();
      }
      return;
    case Key::Escape:
      PressCancel();
      return;
    case Key::Up:
    case Key::Down: {
      const int step = key == Key::Up ? -1 : 1;
      if (auto* view = dynamic_cast<ScrollView*>(focus)) {
        // Scroll takes positive notches for up, so step is negated: Up is step -1 and scrolls by
        // +1.
        view->Scroll(static_cast<float>(-step));
        return;
      }
      ScrollView* within = focus ? FocusOrder::ScrollViewOf(focus->object()->parent()) : nullptr;
      if (!within) {
        MoveFocus(step);
      } else if (!MoveFocus(step, within)) {
        within->Scroll(static_cast<float>(-step));
      }
      return;
    }
    case Key::Left:
    case Key::Right:
      MoveFocus(key == Key::Left ? -1 : 1);
      return;
    default:
      return;
  }
}

float UiInput::CanvasScaleAt(const SceneObject& object) const {
  return Canvas::ScaleFor(ReferenceOf(object));
}

void UiInput::DeliverInput() {
  Runtime::Get().services().Get<Keyboard>().BeginFrame();
  // Handling may queue nothing new, but keep the two lists apart so it could.
  delivering_.swap(queue_);
  for (const Pending& e : delivering_) Handle(e);
  delivering_.clear();
  // Checked after the whole batch, since handling an event can deactivate the focused control.
  if (Component* f = focus_.get(); f && !f->IsActiveAndEnabled()) Focus(nullptr);
}

void UiInput::Handle(const Pending& e) {
  switch (e.kind) {
    case Kind::Down:
      OnDown(e.pixel);
      break;
    case Kind::Move:
      OnMove(e.pixel);
      break;
    case Kind::Up:
      OnUp(e.pixel);
      break;
    case Kind::Wheel:
      if (Graphic* hit = HitTest(e.pixel)) {
        if (ScrollView* view = NearestAbove<ScrollView>(hit->object())) view->Scroll(e.amount);
      }
      break;
    case Kind::KeyDown:
      Runtime::Get().services().Get<Keyboard>().Press(e.key);
      OnKey(e.key, e.shift, e.control);
      break;
    case Kind::KeyUp:
      Runtime::Get().services().Get<Keyboard>().Release(e.key);
      break;
    case Kind::Text:
      if (TextInput* f = focused()) f->Insert(e.text);
      break;
  }
}

void UiInput::OnDown(Vec2 pixel) {
  pointerDown_ = true;
  dragging_ = false;
  downAt_ = lastAt_ = pixel;
  Graphic* hit = HitTest(pixel);
  SceneObject* object = hit ? hit->object() : nullptr;
  Button* button = NearestAbove<Button>(object);
  // A button that is not interactable absorbs the press; no button further up is tried.
  if (button && !button->interactable()) button = nullptr;
  pressed_ = button;
  if (button) button->SetPressed(true);
  dragTarget_ = NearestAbove<ScrollView>(object);
  TextInput* input = NearestAbove<TextInput>(object);
  Focus(input);
  if (input) {
    if (LayoutRect* rect = LayoutRect::Of(*input->object())) {
      const float scale = CanvasScaleAt(*input->object());
      const Vec2 topLeft = PixelOf(*input->object(), {rect->worldRect().x, rect->worldRect().top()});
      // The caret position is in canvas units from the padded top-left corner, y downward: scale
      // 2, corner (100, 40), padding 8 and pixel (140, 80) give (12, 12).
      input->PlaceCaretAt((pixel.x - topLeft.x) / scale - input->padding,
                          (pixel.y - topLeft.y) / scale - input->padding, false);
    }
  }
}

void UiInput::OnMove(Vec2 pixel) {
  if (!pointerDown_) return;
  const Vec2 delta = pixel - lastAt_;
  lastAt_ = pixel;
  ScrollView* view = dragTarget_.get();
  if (!view) return;
  if (!dragging_) {
    const Vec2 moved = pixel - downAt_;
    // Measured from the press, so slow small moves add up; an offset of (6, 8) is exactly 10 and
    // starts the drag.
    if (std::hypot(moved.x, moved.y) < DRAG_THRESHOLD) return;
    dragging_ = true;
    if (Button* b = pressed_.get()) b->SetPressed(false);
    // With pressed_ empty, OnUp has nothing to click.
    pressed_ = nullptr;
    view->BeginDrag();
    // The whole way from the press counts.
    view->Drag(-moved.y / CanvasScaleAt(*view->object()));
    return;
  }
  // Window y grows downward, canvas y upward: moving the pointer down moves the content down.
  view->Drag(-delta.y / CanvasScaleAt(*view->object()));
}

void UiInput::OnUp(Vec2 pixel) {
  if (!pointerDown_) return;
  // Treats the release point as a last move, so a press and a distant release with no move between
  // still become a drag and cancel the click.
  OnMove(pixel);
  pointerDown_ = false;
  if (ScrollView* view = dragTarget_.get(); view && dragging_) view->EndDrag();
  dragTarget_ = nullptr;
  dragging_ = false;
  Button* button = pressed_.get();
  // Press and drag state is cleared before Click() runs, so handlers find no press in progress.
  pressed_ = nullptr;
  if (!button) return;
  button->SetPressed(false);
  Graphic* hit = HitTest(pixel);
  if (hit && NearestAbove<Button>(hit->object()) == button) {
    if (const LayoutRect* rect = LayoutRect::Of(*button->object())) {
      const Rect r = rect->worldRect();
      const Vec2 topLeft = PixelOf(*button->object(), {r.x, r.top()});
      const Vec2 bottomRight = PixelOf(*button->object(), {r.x + r.w, r.y});
      const Vec2 size{bottomRight.x - topLeft.x, bottomRight.y - topLeft.y};
      if (size.x > 0 && size.y > 0) {
        // The click point is a fraction of the button from its top-left: a 200 by 50 pixel button
        // at (100, 40) hit at (150, 65) gives (0.25, 0.5).
        button->SetClickedAt({(pixel.x - topLeft.x) / size.x, (pixel.y - topLeft.y) / size.y});
      }
    }
    button->Click();
  }
}

}  // namespace gh
