// UiInput: the pointer, keyboard and text input of the UI, delivered in the runtime's input
// step.
//
// Sources (the window's event pump, the automation driver) queue events in window pixels
// (x to the right, y downward, origin at the top-left of the window); DeliverInput() (a frame
// hook) hands them out in order:
//   - the pointer (mouse and touch are one pointer): a press goes to the topmost element under
//     it (HitTest); the nearest Button at or above that element shows pressed and is clicked
//     when the pointer is released over it; the nearest ScrollView takes drags (once the
//     pointer has moved DRAG_THRESHOLD pixels, which also cancels the click); the nearest
//     TextInput takes the keyboard focus (a press elsewhere drops it);
//   - the wheel scrolls the nearest ScrollView under the pointer;
//   - keys update the runtime's Keyboard ("went down this frame", so behaviours that read letters,
//     such as the rod test rig's Q/W/E/R, keep them) and then go to the keyboard focus;
//   - text goes to the focused input.
// Keyboard focus: one control at a time (a Button, a TextInput, or a ScrollView with no
// controls in it; FocusOrder says which are reachable and in which order). A tap on a text
// input focuses it (and places the caret where it was tapped); a press elsewhere drops the
// focus. Keys:
//   Tab / Shift+Tab   the next / previous reachable control (wrapping round; from no focus,
//                     the first / the last);
//   Enter or Space    presses the focused button;
//   Enter in a single-line field submits it (TextInput: its submitButton is pressed, or with
//                     none the focus moves on to the next control);
//   Escape            drops the focus of a field being edited; otherwise presses the topmost
//                     reachable cancel button (Button::cancel: a card's or dialog's close
//                     button, a screen's back button);
//   Up / Down         scroll a focused scroll view by one wheel notch; from a control inside a
//                     scroll view, the previous / next control in that view (scrolling by a
//                     notch at its ends); elsewhere (a single-line field included) the previous
//                     / next control;
//   Left / Right      the previous / next control (a field being edited keeps them).
// A control the focus moves to is scrolled into view in its scroll view. The focus is dropped
// when its control stops being active. Which control has the focus is drawn by the painter (a
// ring round it) only while it was moved there by the keyboard.
// Hit testing: the topmost (last drawn) shown, input-taking Graphic whose rectangle contains
// the point, inside every enabled clipping mask above it, under a combined opacity above 0.
// One UiInput serves a runtime; the runtime must outlive it. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/Runtime.h"
#include "platform/device/Key.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Vec2.h"

namespace gh {

class Button;
class ScrollView;
class TextInput;

class UiInput : public FrameHooks {
 public:
  static constexpr float DRAG_THRESHOLD = 10.0f;

  // Serves `runtime`. Register it with runtime.AddFrameHooks() after the event source that feeds
  // it (the display), so that a frame's events are queued before they are delivered; it removes
  // itself from the runtime's hooks when destroyed.
  explicit UiInput(Runtime& runtime);
  ~UiInput() override;

  void PointerDown(Vec2 pixel);
  void PointerMove(Vec2 pixel);
  void PointerUp(Vec2 pixel);
  void Wheel(Vec2 pixel, float notches);
  void KeyDown(Key key, bool shift = false, bool control = false);
  void KeyUp(Key key);
  void Text(std::string_view utf8);

  // The topmost element taking input at a window pixel, or nullptr.
  Graphic* HitTest(Vec2 pixel) const;
  // The window pixel at a canvas point of `object`'s canvas.
  static Vec2 PixelOf(const SceneObject& object, Vec2 canvasPoint);

  // The focused text input, or nullptr (also when the focus is on another control).
  TextInput* focused() const;
  void Focus(TextInput* input);
  // The control with the keyboard focus (a Button, TextInput or ScrollView), or nullptr.
  Component* focusedControl() const { return focus_.get(); }
  // Whether the focus ring should show: the focus was last moved by a key.
  bool focusVisible() const { return focusVisible_ && focus_.get(); }
  // Gives the focus to `control` (nullptr for none), scrolling it into view.
  void SetFocus(Component* control);

  void DeliverInput() override;

 private:
  enum class Kind { Down, Move, Up, Wheel, KeyDown, KeyUp, Text };
  struct Pending {
    Kind kind = Kind::Down;
    Vec2 pixel;
    float amount = 0;
    Key key = Key::A;
    bool shift = false;
    bool control = false;
    std::string text;
  };
  void Push(Kind kind, Vec2 pixel, float amount = 0, Key key = Key::A, bool shift = false,
            bool control = false, std::string_view text = {});
  void Handle(const Pending& e);
  void OnDown(Vec2 pixel);
  void OnMove(Vec2 pixel);
  void OnUp(Vec2 pixel);
  float CanvasScaleAt(const SceneObject& object) const;
  void OnKey(Key key, bool shift, bool control);
  // Moves the focus `step` (+1 / -1) places through the reachable controls; with `within`,
  // only through the controls inside that scroll view, and false when there is none that way.
  bool MoveFocus(int step, const ScrollView* within = nullptr);
  void PressCancel();

  Runtime& runtime_;
  std::vector<Pending> queue_;
  std::vector<Pending> delivering_;
  Ref<Button> pressed_;
  Ref<ScrollView> dragTarget_;
  Ref<Component> focus_;
  bool focusVisible_ = false;
  bool pointerDown_ = false;
  bool dragging_ = false;
  Vec2 downAt_;
  Vec2 lastAt_;
};

}  // namespace gh
