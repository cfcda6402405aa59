// Button: raises `onClick` when a pointer pressed on it is released over it.
//
// The button takes its input through the graphics of its object and of its children (a tap on
// its label reaches it). `onClick` holds listeners wired in the scene and listeners added at run
// time (Event). While not interactable the button ignores presses and shows its disabled look.
// Looks: the target graphic (the first Graphic on the button's object unless `targetGraphic`
// names one) is tinted by normalTint, pressedTint while held, disabledTint while not
// interactable. `cancel` marks the button that Escape presses (a card's or dialog's close
// button, a screen's back button): the keyboard presses the topmost one it can reach.
// Main thread only.
#pragma once

#include "platform/core/Event.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/Color.h"
#include "platform/ui/Graphic.h"

namespace gh {

class Button : public Component {
 public:
  Event<> onClick;
  Ref<Graphic> targetGraphic;
  Color normalTint = {1, 1, 1, 1};
  Color pressedTint = {0.78f, 0.78f, 0.78f, 1};
  Color disabledTint = {0.6f, 0.6f, 0.6f, 0.5f};
  bool cancel = false;

  static void Describe(SchemaBuilder<Button>& s);

  bool interactable() const { return interactable_; }
  void SetInteractable(bool interactable);
  bool pressed() const { return pressed_; }

  // Called by the pointer input: the press began or ended over this button.
  void SetPressed(bool pressed);
  // Raises onClick if the button is interactable and active; the pointer input calls it on a
  // release inside the button.
  void Click();

 protected:
  void OnEnabled() override { UpdateLook(); }
  void OnDisabled() override;

 private:
  Graphic* Target() const;
  void UpdateLook();

  bool interactable_ = true;
  bool pressed_ = false;
};

}  // namespace gh
