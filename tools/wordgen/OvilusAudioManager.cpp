/*
 * Ties one audio player to the generator's on and off events, and catches up on enabling when the
 * generator is already on.
 */
#include "tools/wordgen/OvilusAudioManager.h"

namespace gh {

void OvilusAudioManager::Describe(SchemaBuilder<OvilusAudioManager>& s) {
  s.Field("dg", &OvilusAudioManager::dg)
      .Field("aS", &OvilusAudioManager::aS)
      .Operation("PlayAudio", &OvilusAudioManager::PlayAudio)
      .Operation("StopAudio", &OvilusAudioManager::StopAudio);
}

void OvilusAudioManager::OnBeforeFirstFrame() {
  if (!dg) return;
  dg->OnDeviceTurnOn.AddListener(this, [this] { PlayAudio(); });
  dg->OnDeviceTurnOff.AddListener(this, [this] { StopAudio(); });
}

void OvilusAudioManager::OnEnabled() {
  // PlayAudio() may follow an earlier PlayAudio() with no stop between, since the generator also
  // repeats its turn-on event.
  if (dg && dg->isOn) PlayAudio();
}

void OvilusAudioManager::PlayAudio() {
  if (aS) aS->Play();
}

void OvilusAudioManager::StopAudio() {
  if (aS) aS->Stop();
}

}  // namespace gh
