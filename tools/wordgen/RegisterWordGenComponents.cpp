#include "tools/wordgen/RegisterWordGenComponents.h"

#include "platform/core/Schema.h"
#include "platform/speech/TextToSpeech.h"
#include "platform/ui/RegisterUi.h"
#include "tools/RegisterToolComponents.h"
#include "tools/wordgen/DraftGenerator.h"

namespace gh {

void RegisterWordGenComponents() {
  RegisterUiComponents();
  RegisterSpeechComponents();
  RegisterToolComponents();
  auto& registry = ComponentRegistry::Global();
  registry.Add<DraftGenerator, GhostHuntTool>("DraftGenerator");
}

}  // namespace gh
