/*
 * Adds the hunt screens' components to the global registry, each under a name equal to its class
 * name, so that they can be found by name.
 */
#include "hunts/RegisterHuntComponents.h"

#include "hunts/HuntBar.h"
#include "hunts/HuntReview.h"
#include "hunts/HuntStartForm.h"
#include "hunts/HuntsScreen.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterHuntComponents() {
  auto& registry = ComponentRegistry::Global();
  registry.Add<HuntBar>("HuntBar");
  registry.Add<HuntStartForm>("HuntStartForm");
  registry.Add<HuntsScreen>("HuntsScreen");
  registry.Add<HuntReview>("HuntReview");
}

}  // namespace gh
