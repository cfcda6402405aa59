// TabMarker: shows which tab of the bottom bar is open.
//
// Each frame `marker` (an object of the tab, such as an accent bar) is shown exactly while one
// of `screens` is active in the hierarchy, and hidden otherwise; it is changed only when that
// changes, so a steady frame changes nothing. Main thread only.
#pragma once

#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class TabMarker : public Behaviour {
 public:
  std::vector<Ref<SceneObject>> screens;
  Ref<SceneObject> marker;

  static void Describe(SchemaBuilder<TabMarker>& s);

 protected:
  void OnEachFrame() override;
};

}  // namespace gh
