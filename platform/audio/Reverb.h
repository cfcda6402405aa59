// Reverb: a component that takes the sound of the audio players on its object through a reverb.
//
// Fields (configured, and read and set at run time through the calls below):
//   level      0 means no reverb: the players sound dry, exactly as without the component;
//              above 0 adds reverberated sound, more with a higher level: 500 is a strong hall.
//              Kept within 0..2000.
//   roomSize   0..1, default 0.7: the size of the room (the spacing of its echoes).
//   decayTime  seconds for the tail to fall by 60 dB, 0.1..20, default 2.5.
//   damping    0..1, default 0.35: how much faster the highs die away than the lows.
// Changes take effect within one mixer block; the tail of sound already in the reverb rings on
// after its players stop. Each live Reverb holds one of the mixer's reverb units; with none free
// the players stay dry and the log says so. Main thread only.
#pragma once

#include <memory>

#include "platform/audio/ReverbUnit.h"
#include "platform/core/Component.h"
#include "platform/core/Schema.h"

namespace gh {

class Mixer;

class Reverb : public Component {
 public:
  Reverb() = default;
  ~Reverb() override;

  static void Describe(SchemaBuilder<Reverb>& s);

  float level() const { return level_; }
  void SetLevel(float level);
  float roomSize() const { return roomSize_; }
  void SetRoomSize(float size);
  float decayTime() const { return decayTime_; }
  void SetDecayTime(float seconds);
  float damping() const { return damping_; }
  void SetDamping(float damping);

  // For the schema's operations (the driver's "call").
  float Level() { return level_; }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  friend class AudioPlayer;
  void Apply();
  void Release();
  void RouteObjectPlayers();

  float level_ = 0.0f;
  float roomSize_ = 0.7f;
  float decayTime_ = 2.5f;
  float damping_ = 0.35f;
  std::shared_ptr<Mixer> mixer_;
  int unit_ = -1;
};

}  // namespace gh
