/*
 * Makes the word generator's components known to the global registry, after registering the
 * component groups they build on.
 */
#include "tools/wordgen/RegisterWordGenComponents.h"

#include "platform/audio/RegisterAudioComponents.h"
#include "platform/core/Schema.h"
#include "platform/media/RegisterMediaComponents.h"
#include "platform/speech/TextToSpeech.h"
#include "platform/ui/RegisterUi.h"
#include "tools/RegisterToolComponents.h"
#include "tools/wordgen/DraftGenerator.h"
#include "tools/wordgen/OvilusAnimationHandler.h"
#include "tools/wordgen/OvilusAudioManager.h"
#include "tools/wordgen/OvilusSwitchImageHandler.h"
#include "tools/wordgen/SwitchHighlighter.h"

namespace gh {

void RegisterWordGenComponents() {
  RegisterUiComponents();
  RegisterAudioComponents();
  RegisterMediaComponents();
  RegisterSpeechComponents();
  RegisterToolComponents();
  auto& registry = ComponentRegistry::Global();
  // The second type argument names the base class GhostHuntTool, which belongs to the tool
  // framework registered above; the other four are added without one. Each name string matches its
  // class name, so renaming a class leaves the registered name as it was until changed here.
  registry.Add<DraftGenerator, GhostHuntTool>("DraftGenerator");
  registry.Add<OvilusAnimationHandler>("OvilusAnimationHandler");
  registry.Add<OvilusAudioManager>("OvilusAudioManager");
  registry.Add<OvilusSwitchImageHandler>("OvilusSwitchImageHandler");
  registry.Add<SwitchHighlighter>("SwitchHighlighter");
}

}  // namespace gh
