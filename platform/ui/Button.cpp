/*
 * Keeps the pressed and interactable states and turns them into a tint on one graphic.
 * SetInteractable and SetPressed both finish in UpdateLook, so the tint follows the state, while
 * Click only raises the event.
 */
#include "platform/ui/Button.h"

#include "platform/core/SceneObject.h"
#include "platform/ui/UiCodecs.h"

namespace gh {

void Button::Describe(SchemaBuilder<Button>& s) {
  s.Field("onClick", &Button::onClick)
      .Field("interactable", &Button::interactable_)
      .Field("targetGraphic", &Button::targetGraphic)
      .Field("normalTint", &Button::normalTint)
      .Field("pressedTint", &Button::pressedTint)
      .Field("disabledTint", &Button::disabledTint)
      .Field("cancel", &Button::cancel)
      .Operation("Click", &Button::Click)
      .Operation("SetInteractable", &Button::SetInteractable);
}

Graphic* Button::Target() const {
  if (Graphic* g = targetGraphic.get()) return g;
  return object()->GetComponent<Graphic>();
}

void Button::SetInteractable(bool interactable) {
  interactable_ = interactable;
  // Drops a press in progress, so the button does not look held when it becomes interactable
  // again.
  if (!interactable) pressed_ = false;
  UpdateLook();
}

void Button::SetPressed(bool pressed) {
  pressed_ = pressed && interactable_;
  UpdateLook();
}

void Button::Click() {
  // Click is also a schema operation, so it checks the state itself instead of relying on a
  // preceding press.
  if (!interactable_ || !IsActiveAndEnabled()) return;
  onClick.Raise();
}

void Button::OnDisabled() {
  pressed_ = false;
  if (Graphic* g = Target()) g->stateTint = Color{};
}

void Button::UpdateLook() {
  Graphic* g = Target();
  if (!g) return;
  // Not being interactable outranks being pressed.
  g->stateTint = !interactable_ ? disabledTint : pressed_ ? pressedTint : normalTint;
}

}  // namespace gh
