// ToolDescription: the panel that describes a tool when its scene opens.
//
// While the description is shown the tool's controls (toolObjects) are hidden; dismissing it
// hides the panel's children and shows the controls. DontShow() dismisses it and remembers, in
// the stored setting "DontShowDescription" + the active scene's name, that this tool scene opens
// with its description dismissed from then on. The panel's own object stays active, so the
// description can be shown again. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class ToolDescription : public Behaviour {
 public:
  static constexpr const char* SETTING_PREFIX = "DontShowDescription";

  std::vector<Ref<SceneObject>> toolObjects;

  // Don't-show-again: stores 1 under the scene's key, writes the settings to disk at once, and
  // dismisses the description.
  void DontShow();

  // Shows the description when `hidden` is true and dismisses it when false (the argument tells
  // whether the description is to be shown, whatever its name says). Always hides
  // dontShowButton first.
  virtual void SetDiscriptionVisible(bool hidden);

  static void Describe(SchemaBuilder<ToolDescription>& s);

 protected:
  Ref<SceneObject> dontShowButton;

  // The tool objects and the panel's children set for `hidden`, in that order.
  void ApplyVisibility(bool hidden);

  // Reads the stored choice when the panel first becomes active.
  void OnCreated() override;

 private:
  static std::string SettingKey();
};

// The dowsing rods' variant: also shows the centred use-the-tool button and hides the regular
// one whenever the description is shown or dismissed.
class DRToolDescription : public ToolDescription {
 public:
  Ref<SceneObject> centeredUseTheToolButton;
  Ref<SceneObject> useTheToolButton;

  void SetDiscriptionVisible(bool hidden) override;

  static void Describe(SchemaBuilder<DRToolDescription>& s);
};

}  // namespace gh
