/*
 * Shows captions on whichever strip was enabled last, held in one shared reference. Say checks the
 * user's setting and hands the text to Show, which restarts the countdown that OnEachFrame runs
 * down. Calling Show directly skips the setting.
 */
#include "notify/CaptionStrip.h"

#include "platform/ui/DisplayPreferences.h"

namespace gh {
namespace {

Ref<CaptionStrip>& Shared() {
  static Ref<CaptionStrip> strip;
  return strip;
}

}  // namespace

void CaptionStrip::Describe(SchemaBuilder<CaptionStrip>& s) {
  s.Field("panel", &CaptionStrip::panel)
      .Field("label", &CaptionStrip::label)
      .Field("seconds", &CaptionStrip::seconds)
      .Operation("Show", &CaptionStrip::Show);
}

CaptionStrip* CaptionStrip::Current() { return Shared().get(); }

void CaptionStrip::Say(const std::string& text) {
  if (!DisplayPreferences::Main().captions()) return;
  if (CaptionStrip* strip = Current()) strip->Show(text);
}

void CaptionStrip::Show(const std::string& text) {
  if (TextLabel* l = label.get()) l->SetText(text);
  if (SceneObject* p = panel.get()) p->SetActive(true);
  left_ = seconds;
}

void CaptionStrip::OnEnabled() { Shared() = Ref<CaptionStrip>(this); }

void CaptionStrip::OnDisabled() {
  // Only the current strip clears the reference; an older strip disabled later must not cut off
  // its successor.
  if (Shared().get() == this) Shared() = nullptr;
}

void CaptionStrip::OnEachFrame() {
  if (left_ <= 0) return;
  left_ -= DeltaTime();
  if (left_ <= 0) {
    if (SceneObject* p = panel.get()) p->SetActive(false);
  }
}

}  // namespace gh
