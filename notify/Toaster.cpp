#include "notify/Toaster.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Schema.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/Image.h"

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

TextLabel* Toaster::Label() {
  if (!txt && txtPanel && txtPanel->childCount() > 0) {
    txt = txtPanel->child(0)->GetComponent<TextLabel>();
  }
  return txt.get();
}

Image* Toaster::PanelPicture() const { return txtPanel ? txtPanel->GetComponent<Image>() : nullptr; }

void Toaster::ShowToast(std::string text, int32_t duration) {
  waiting_.push_back({std::move(text), duration});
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
    co_return;
  }
  const Color remembered = label->color;
  label->SetText(std::move(text));
  label->SetEnabled(true);
  txtPanel->SetActive(true);
  co_await WaitFor{StartRoutine(fadeInAndOut(true, 0.5f))};
  float counter = 0.0f;
  while (counter < static_cast<float>(duration)) {
    counter += DeltaTime();
    co_await NextFrame{};
  }
  co_await WaitFor{StartRoutine(fadeInAndOut(false, 0.5f))};
  if (TextLabel* l = txt.get()) {
    l->SetEnabled(false);
    l->color = remembered;
  }
  if (txtPanel) txtPanel->SetActive(false);
}

Routine Toaster::fadeInAndOut(bool fadeIn, float duration) {
  const float from = fadeIn ? 0.0f : 1.0f;
  const float to = fadeIn ? 1.0f : 0.0f;
  float counter = 0.0f;
  Image* picture = PanelPicture();
  const Color panelColor = picture ? picture->color : Color{};
  const Color textColor = txt ? txt->color : Color{};
  Ref<Image> panelRef(picture);
  // Reduced motion: the fade lands on its end at once.
  if (DisplayPreferences::Main().reducedMotion()) {
    if (picture) picture->color = {panelColor.r, panelColor.g, panelColor.b, to};
    if (TextLabel* l = txt.get()) l->color = {textColor.r, textColor.g, textColor.b, to};
    co_return;
  }
  while (counter < duration) {
    counter += DeltaTime();
    const float alpha = from + (to - from) * std::min(counter / duration, 1.0f);
    if (Image* p = panelRef.get()) p->color = {panelColor.r, panelColor.g, panelColor.b, alpha};
    if (TextLabel* l = txt.get()) l->color = {textColor.r, textColor.g, textColor.b, alpha};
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
