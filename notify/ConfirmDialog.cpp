/*
 * Holds one pending action between Ask and the user's answer. Ask stores it and shows the panel;
 * Confirm and Cancel both empty the slot and hide the panel, and only Confirm runs what was there.
 */
#include "notify/ConfirmDialog.h"

#include <utility>

#include "platform/core/Schema.h"

namespace gh {
namespace {

Ref<ConfirmDialog>& Shared() {
  static Ref<ConfirmDialog> shared;
  return shared;
}

}  // namespace

ConfirmDialog* ConfirmDialog::main() { return Shared().get(); }

void ConfirmDialog::OnCreated() {
  Shared() = this;
  Hide();
}

void ConfirmDialog::Ask(std::string question, std::string confirmText,
                        std::function<void()> onConfirm) {
  onConfirm_ = std::move(onConfirm);
  if (questionLabel) questionLabel->SetText(question);
  if (confirmLabel) confirmLabel->SetText(confirmText);
  if (panel) panel->SetActive(true);
}

void ConfirmDialog::Confirm() {
  // The action is moved out and the slot emptied before it runs, so an action that calls Ask again
  // keeps its new question and panel.
  std::function<void()> action = std::move(onConfirm_);
  onConfirm_ = nullptr;
  Hide();
  if (action) action();
}

void ConfirmDialog::Cancel() {
  onConfirm_ = nullptr;
  Hide();
}

bool ConfirmDialog::open() const { return panel && panel->activeSelf(); }

void ConfirmDialog::Hide() {
  if (panel) panel->SetActive(false);
}

void ConfirmDialog::Describe(SchemaBuilder<ConfirmDialog>& s) {
  s.Field("panel", &ConfirmDialog::panel)
      .Field("questionLabel", &ConfirmDialog::questionLabel)
      .Field("confirmLabel", &ConfirmDialog::confirmLabel)
      .Operation("Confirm", &ConfirmDialog::Confirm)
      .Operation("Cancel", &ConfirmDialog::Cancel);
}

}  // namespace gh
