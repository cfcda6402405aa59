/*
 * Adds the spirit box's component types to the global registry under fixed names, after
 * registering the UI, audio and tool components.
 */
#include "tools/spiritbox/RegisterSpiritBoxComponents.h"

#include "platform/audio/RegisterAudioComponents.h"
#include "platform/core/Schema.h"
#include "platform/ui/RegisterUi.h"
#include "tools/RegisterToolComponents.h"
#include "tools/spiritbox/ButtonController.h"
#include "tools/spiritbox/RadioFrequency.h"
#include "tools/spiritbox/SoundManager.h"
#include "tools/spiritbox/SpiritBoxGraphics.h"
#include "tools/spiritbox/SpiritBoxToggle.h"

namespace gh {

void RegisterSpiritBoxComponents() {
  RegisterUiComponents();
  RegisterAudioComponents();
  RegisterToolComponents();
  auto& registry = ComponentRegistry::Global();
  registry.Add<SoundManager>("SoundManager");
  registry.Add<ButtonController>("ButtonController");
  registry.Add<SpiritBoxGraphics>("SpiritBoxGraphics");
  // GhostHuntTool is given as well because this type derives from it; the other four derive
  // directly from Behaviour.
  registry.Add<SpiritBoxToggle, GhostHuntTool>("SpiritBoxToggle");
  registry.Add<RadioFrequency>("RadioFrequency");
}

}  // namespace gh
