// HuntsScreen: the "Hunts" screen: the running hunt (its name and elapsed time in `status`,
// with `endButton`) or `startButton`, and one row per recorded session, newest first, made from
// `rowTemplate` under `content` (its "Name" and "Detail" labels; tapping the row opens the
// session in `review` and shows `reviewScreen`). Rows are `rowHeight` apart; a row whose
// template carries a VerticalStack is fitted to its texts and the rows below it go down by as
// much as it grew. The list is rebuilt each time the screen is
// shown and when a hunt ends here; `empty` shows while there are none. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class HuntReview;

class HuntsScreen : public Behaviour {
 public:
  Ref<TextLabel> status;
  Ref<SceneObject> startButton;
  Ref<SceneObject> endButton;
  Ref<SceneObject> content;
  Ref<SceneObject> empty;
  SceneTemplate rowTemplate;
  float rowHeight = 190;
  Ref<HuntReview> review;
  Ref<SceneObject> reviewScreen;

  void EndHunt();
  void Refresh();

  static void Describe(SchemaBuilder<HuntsScreen>& s);

 protected:
  void OnEnabled() override;
  void OnEachFrame() override;

 private:
  void ShowStatus();
  std::vector<Ref<SceneObject>> rows_;
  bool wasRunning_ = false;
  int64_t shownSecond_ = -1;
};

}  // namespace gh
