#include "tools/ToolDescription.h"

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"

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
}

void DRToolDescription::SetDiscriptionVisible(bool hidden) {
  SetActive(centeredUseTheToolButton, true);
  SetActive(useTheToolButton, false);
  SetActive(dontShowButton, false);
  ApplyVisibility(hidden);
}

void ToolDescription::Describe(SchemaBuilder<ToolDescription>& s) {
  s.Field("toolObjects", &ToolDescription::toolObjects)
      .Field("dontShowButton", &ToolDescription::dontShowButton)
      .Operation("DontShow", &ToolDescription::DontShow)
      .Operation("SetDiscriptionVisible", &ToolDescription::SetDiscriptionVisible);
}

void DRToolDescription::Describe(SchemaBuilder<DRToolDescription>& s) {
  s.Field("centeredUseTheToolButton", &DRToolDescription::centeredUseTheToolButton)
      .Field("useTheToolButton", &DRToolDescription::useTheToolButton);
}

}  // namespace gh
