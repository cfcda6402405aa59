/*
 * Ties the names "AudioPlayer" and "Reverb" to their component classes in the one global component
 * registry.
 */
#include "platform/audio/RegisterAudioComponents.h"

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Reverb.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterAudioComponents() {
  ComponentRegistry::Global().Add<AudioPlayer>("AudioPlayer");
  ComponentRegistry::Global().Add<Reverb>("Reverb");
}

}  // namespace gh
