/*
 * Queues short messages and plays them one by one on a single panel. ShowToast and the hand-off
 * slot, emptied in OnEachFrame, both feed waiting_; showQueued takes from its front and waits for
 * showToastCOR, which sets the text, fits the panel, fades in, holds and fades out. At most one
 * showQueued routine runs, which is what keeps toasts from overlapping.
 */
#include "notify/Toaster.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Schema.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/OpacityGroup.h"

namespace gh {
namespace {

Ref<Toaster>& Shared() {
  static Ref<Toaster> shared;
  return shared;
}

}  // namespace

Toaster* Toaster::toaster() { return Shared().get(); }

void Toaster::OnCreated() { Shared() = this; }

void Toaster::OnBeforeFirstFrame() { Label(); }

void Toaster::OnEachFrame() {
  std::string text = toastString.Take();
  if (!text.empty()) ShowToast(std::move(text), HAND_OFF_SECONDS);
}

// A label set on txt beforehand is kept; the panel's first child is searched only while txt is
// empty. The result may be null.
TextLabel* Toaster::Label() {
  if (!txt && txtPanel && txtPanel->childCount() > 0) {
    txt = txtPanel->child(0)->GetComponent<TextLabel>();
  }
  return txt.get();
}

OpacityGroup* Toaster::PanelGroup() {
  SceneObject* panel = txtPanel.get();
  if (!panel) return nullptr;
  if (OpacityGroup* group = panel->GetComponent<OpacityGroup>()) return group;
  return &panel->AddComponent<OpacityGroup>();
}

void Toaster::ShowToast(std::string text, int32_t duration) {
  waiting_.push_back({std::move(text), duration});
  // A running showQueued finds the new request by itself; a second routine would show two toasts
  // on the same panel.
  if (!shower_.IsRunning()) shower_ = StartRoutine(showQueued());
}

Routine Toaster::showQueued() {
  while (!waiting_.empty()) {
    Request next = std::move(waiting_.front());
    waiting_.pop_front();
    co_await WaitFor{StartRoutine(showToastCOR(std::move(next.text), next.duration))};
  }
}

Routine Toaster::showToastCOR(std::string text, int32_t duration) {
  TextLabel* label = Label();
  if (!txtPanel || !label) {
    Log::Error("Toaster on " + object()->Path() + " has no panel with a text to show \"" + text +
               "\"");
    // Ending here drops this toast only; showQueued goes on to the next one.
    co_return;
  }
  label->SetText(std::move(text));
  label->SetEnabled(true);
  txtPanel->SetActive(true);
  // The fit measures the label, so it must come after the new text is set.
  FitPanel(*label);
  co_await WaitFor{StartRoutine(fadeInAndOut(true, 0.5f))};
  float counter = 0.0f;
  while (counter < static_cast<float>(duration)) {
    counter += DeltaTime();
    co_await NextFrame{};
  }
  co_await WaitFor{StartRoutine(fadeInAndOut(false, 0.5f))};
  // The label and panel may have been destroyed during the waits, so both references are looked up
  // again.
  if (TextLabel* l = txt.get()) l->SetEnabled(false);
  if (txtPanel) txtPanel->SetActive(false);
}

void Toaster::FitPanel(const TextLabel& label) {
  LayoutRect* panel = txtPanel ? LayoutRect::Of(*txtPanel) : nullptr;
  const LayoutRect* text = LayoutRect::Of(*label.object());
  if (!panel || !text) return;
  // A negative value means not measured yet. The first height is kept so that a short toast after
  // a long one shrinks the panel back.
  if (designedPanelHeight_ < 0) designedPanelHeight_ = panel->size.y;
  // Going back to the designed height first keeps the last toast's growth out of the margin
  // measurement.
  panel->size.y = designedPanelHeight_;
  // The label's rectangle is the panel's less its margins; the panel needs the text plus those.
  const float margins = panel->extent().y - text->extent().y;
  // With a designed height of 80 and a label 60 high, margins are 20: text needing 95.2 gives 96 +
  // 20 = 116, while text needing 30 gives 50 and the panel stays at 80.
  panel->size.y = std::max(designedPanelHeight_, std::ceil(label.PreferredHeight()) + margins);
}

Routine Toaster::fadeInAndOut(bool fadeIn, float duration) {
  const float from = fadeIn ? 0.0f : 1.0f;
  const float to = fadeIn ? 1.0f : 0.0f;
  float counter = 0.0f;
  // The panel fades as one layer (picture and text together), so a half-faded toast is drawn as
  // what it is, not as a grey text on a see-through panel.
  Ref<OpacityGroup> group(PanelGroup());
  // Reduced motion: the fade lands on its end at once.
  if (DisplayPreferences::Main().reducedMotion()) {
    if (OpacityGroup* g = group.get()) g->alpha = to;
    co_return;
  }
  while (counter < duration) {
    counter += DeltaTime();
    // Fading out, 0.2 s into 0.5 s gives 1 - 0.4 = 0.6. The min makes the last step land exactly
    // on the end value, however long the frame was.
    const float alpha = from + (to - from) * std::min(counter / duration, 1.0f);
    if (OpacityGroup* g = group.get()) g->alpha = alpha;
    co_await NextFrame{};
  }
}

void Toaster::Describe(SchemaBuilder<Toaster>& s) {
  s.Field("toastString", &Toaster::toastString)
      .Field("txtPanel", &Toaster::txtPanel)
      .Field("txt", &Toaster::txt)
      .Operation("ShowToast", &Toaster::ShowToast);
}

}  // namespace gh
