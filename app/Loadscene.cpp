/*
 * Checks the requested name against the scene library before the scene manager sees it, so a bad
 * name leaves the loaded scenes alone.
 */
#include "app/Loadscene.h"

#include "app/SceneNames.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"

namespace gh {

void Loadscene::LoadScene(std::string s) {
  if (!IsAppScene(s)) return;
  Runtime::Get().scenes().Load(std::move(s), LoadMode::Replace);
}

void Loadscene::Describe(SchemaBuilder<Loadscene>& s) {
  s.Operation("LoadScene", &Loadscene::LoadScene);
}

}  // namespace gh
