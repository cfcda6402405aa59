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
//   - keys update Keyboard::Main() ("went down this frame") and then go to the focused input;
//   - text goes to the focused input.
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

  TextInput* focused() const { return focused_.get(); }
  void Focus(TextInput* input);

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

  Runtime& runtime_;
  std::vector<Pending> queue_;
  std::vector<Pending> delivering_;
  Ref<Button> pressed_;
  Ref<ScrollView> dragTarget_;
  Ref<TextInput> focused_;
  bool pointerDown_ = false;
  bool dragging_ = false;
  Vec2 downAt_;
  Vec2 lastAt_;
};

}  // namespace gh
