// ToolDescription: the panel that describes a tool when its scene opens.
//
// While the description is shown the tool's controls (toolObjects) are hidden; dismissing it
// hides the panel's children and shows the controls. DontShow() dismisses it and remembers, in
// the stored setting "DontShowDescription" + the active scene's name, that this tool scene opens
// with its description dismissed from then on. The panel's own object stays active, so the
// description can be shown again.
// Fit: when `card` and `body` are set, whenever the description is shown the card is made as
// tall as its body text needs. Shorter than the scene made it, it keeps its top and "Don't show
// this again" (dontShowButton) moves up with the card's foot, so no empty block is left inside
// the card; taller (the scene's card on a shorter, sideways screen), it grows upwards and keeps
// its foot, so the buttons never cover the text. It grows no higher than the panel's own top
// (less a margin), so the screen's bar above stays in reach: a longer text (at a large text
// size) then scrolls. A body that scrolls sits in a view of its own (its parent carries a
// ScrollView): its room is that view's, it is made as tall as its text, and the view is taken
// back to the text's start each time the card is fitted. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Vec2.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class ToolDescription : public Behaviour {
 public:
  static constexpr const char* SETTING_PREFIX = "DontShowDescription";

  std::vector<Ref<SceneObject>> toolObjects;
  Ref<SceneObject> card;
  Ref<TextLabel> body;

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

  // The tool objects and the panel's children set for `hidden`, in that order; when shown, the
  // card is fitted to its text.
  void ApplyVisibility(bool hidden);

  // Reads the stored choice when the panel first becomes active.
  void OnCreated() override;
  // Fits the card when the panel comes into view already showing it.
  void OnEnabled() override;

 private:
  static std::string SettingKey();
  void FitCard();

  bool sceneLayoutTaken_ = false;  // the scene's card and button placement, taken at the first fit
  Vec2 cardSize_, cardPosition_, dontShowPosition_;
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
