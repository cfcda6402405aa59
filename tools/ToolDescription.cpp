#include "tools/ToolDescription.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"

namespace gh {
namespace {

void SetActive(const Ref<SceneObject>& object, bool active) {
  if (object) object->SetActive(active);
}

}  // namespace

std::string ToolDescription::SettingKey() {
  return SETTING_PREFIX + Runtime::Get().scenes().activeSceneName();
}

void ToolDescription::OnCreated() {
  if (Runtime::Get().settings().GetInt(SettingKey()) != 0) SetDiscriptionVisible(false);
}

void ToolDescription::DontShow() {
  SettingsStore& settings = Runtime::Get().settings();
  settings.SetInt(SettingKey(), 1);
  if (Status saved = settings.Save(); !saved.ok()) Log::Error(saved.message());
  SetDiscriptionVisible(false);
}

void ToolDescription::SetDiscriptionVisible(bool hidden) {
  SetActive(dontShowButton, false);
  ApplyVisibility(hidden);
}

void ToolDescription::ApplyVisibility(bool hidden) {
  for (const auto& o : toolObjects) SetActive(o, !hidden);
  SceneObject& panel = *object();
  for (size_t i = 0; i < panel.childCount(); ++i) panel.child(i)->SetActive(hidden);
  if (hidden) FitCard();
}

void ToolDescription::OnEnabled() {
  if (card && card->activeSelf()) FitCard();
}

void ToolDescription::FitCard() {
  LayoutRect* cardRect = card ? LayoutRect::Of(*card) : nullptr;
  LayoutRect* bodyRect = body ? LayoutRect::Of(*body->object()) : nullptr;
  LayoutRect* dontShowRect = dontShowButton ? LayoutRect::Of(*dontShowButton) : nullptr;
  if (!cardRect || !bodyRect) return;
  if (!sceneLayoutTaken_) {
    sceneLayoutTaken_ = true;
    cardSize_ = cardRect->size;
    cardPosition_ = cardRect->position;
    if (dontShowRect) dontShowPosition_ = dontShowRect->position;
  }
  // Back to the scene's card first: the body's room is measured in it.
  cardRect->size = cardSize_;
  cardRect->position = cardPosition_;
  constexpr float BODY_MARGIN = 24;
  constexpr float PANEL_MARGIN = 30;
  SceneObject* view = body->object()->parent();
  ScrollView* scroll = view ? view->GetComponent<ScrollView>() : nullptr;
  const LayoutRect* roomRect = scroll ? LayoutRect::Of(*view) : bodyRect;
  if (!roomRect) return;
  const float room = roomRect->extent().y;
  const float needed = std::ceil(body->PreferredHeight()) + BODY_MARGIN;
  // The most the card may grow upwards: up to the panel's top, less a margin.
  const float headroom = std::max(0.0f, cardRect->ParentRect().top() - cardRect->worldRect().top() - PANEL_MARGIN);
  const float spare = std::max(room - needed, -headroom);
  if (scroll) {
    // The scrolled body is as tall as its text, so the view scrolls to its last line.
    bodyRect->size.y = std::ceil(body->PreferredHeight());
    scroll->SetVerticalNormalizedPosition(1);
  }
  cardRect->size.y = cardSize_.y - spare;
  if (spare >= 0) {
    // A stretched card keeps its top when its height shrinks by `spare` and its centre moves
    // down by half of it; the button under it follows its foot.
    cardRect->position.y = cardPosition_.y + spare / 2;
    if (dontShowRect) dontShowRect->position.y = dontShowPosition_.y + spare;
  } else {
    // Too little room (the scene's card on a shorter, landscape screen): the card grows upwards
    // and keeps its foot, so its buttons stay where they were and never cover the text.
    cardRect->position.y = cardPosition_.y - spare / 2;
    if (dontShowRect) dontShowRect->position.y = dontShowPosition_.y;
  }
}

void DRToolDescription::SetDiscriptionVisible(bool hidden) {
  SetActive(centeredUseTheToolButton, true);
  SetActive(useTheToolButton, false);
  SetActive(dontShowButton, false);
  ApplyVisibility(hidden);
}

void ToolDescription::Describe(SchemaBuilder<ToolDescription>& s) {
  s.Field("toolObjects", &ToolDescription::toolObjects)
      .Field("card", &ToolDescription::card)
      .Field("body", &ToolDescription::body)
      .Field("dontShowButton", &ToolDescription::dontShowButton)
      .Operation("DontShow", &ToolDescription::DontShow)
      .Operation("SetDiscriptionVisible", &ToolDescription::SetDiscriptionVisible);
}

void DRToolDescription::Describe(SchemaBuilder<DRToolDescription>& s) {
  s.Field("centeredUseTheToolButton", &DRToolDescription::centeredUseTheToolButton)
      .Field("useTheToolButton", &DRToolDescription::useTheToolButton);
}

}  // namespace gh
