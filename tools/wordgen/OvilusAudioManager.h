// OvilusAudioManager: the word generator's sound while it is on.
//
// Before its first frame it listens to dg's OnDeviceTurnOn (PlayAudio) and OnDeviceTurnOff
// (StopAudio). Each time its object becomes enabled while dg is on it plays aS. PlayAudio()
// plays aS (from where it is; a stopped player is at its start), StopAudio() stops it.
// Main thread only.
#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "tools/wordgen/DraftGenerator.h"

namespace gh {

class OvilusAudioManager : public Behaviour {
 public:
  Ref<DraftGenerator> dg;
  Ref<AudioPlayer> aS;

  static void Describe(SchemaBuilder<OvilusAudioManager>& s);

  void PlayAudio();
  void StopAudio();

 protected:
  void OnEnabled() override;
  void OnBeforeFirstFrame() override;
};

}  // namespace gh
