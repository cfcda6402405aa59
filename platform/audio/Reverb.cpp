/*
 * Lends a scene object one of the mixer's reverb units while the component is enabled. Enabling
 * acquires a unit, sends it the stored settings and has the object's players refresh their routes;
 * disabling gives the unit back and refreshes them again. mixer_ is set only while a unit is held,
 * so setters called at other times just change the fields.
 */
#include "platform/audio/Reverb.h"

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneObject.h"

namespace gh {

void Reverb::Describe(SchemaBuilder<Reverb>& s) {
  s.Field("level", &Reverb::level_)
      .Field("roomSize", &Reverb::roomSize_)
      .Field("decayTime", &Reverb::decayTime_)
      .Field("damping", &Reverb::damping_)
      .Operation("Level", &Reverb::Level)
      .Operation("SetLevel", &Reverb::SetLevel)
      .Operation("SetRoomSize", &Reverb::SetRoomSize)
      .Operation("SetDecayTime", &Reverb::SetDecayTime)
      .Operation("SetDamping", &Reverb::SetDamping);
}

Reverb::~Reverb() { Release(); }

void Reverb::Apply() {
  ReverbSettings s;
  s.level = level_;
  s.roomSize = roomSize_;
  s.decayTime = decayTime_;
  s.damping = damping_;
  // The clamped values are written back to the fields, so Level and the described fields show what
  // is really in effect.
  s = s.Clamped();
  level_ = s.level;
  roomSize_ = s.roomSize;
  decayTime_ = s.decayTime;
  damping_ = s.damping;
  if (mixer_ && unit_ != Mixer::NO_REVERB) {
    Runtime::Get().services().Get<AudioService>().SyncToFrameClock();
    mixer_->SetReverb(unit_, s);
  }
}

void Reverb::SetLevel(float level) {
  level_ = level;
  Apply();
}
void Reverb::SetRoomSize(float size) {
  roomSize_ = size;
  Apply();
}
void Reverb::SetDecayTime(float seconds) {
  decayTime_ = seconds;
  Apply();
}
void Reverb::SetDamping(float damping) {
  damping_ = damping;
  Apply();
}

void Reverb::RouteObjectPlayers() {
  if (!object()) return;
  for (size_t i = 0; i < object()->componentCount(); ++i) {
    if (auto* player = dynamic_cast<AudioPlayer*>(object()->component(i))) player->RefreshRoute();
  }
}

void Reverb::OnEnabled() {
  Runtime::Get().services().Get<AudioService>().SyncToFrameClock();
  mixer_ = Runtime::Get().services().Get<AudioService>().sharedMixer();
  unit_ = mixer_->AcquireReverb();
  if (unit_ == Mixer::NO_REVERB) {
    Log::Warning("reverb on " + object()->Path() + " is off: all " +
                 std::to_string(Mixer::REVERBS) + " reverb units are in use");
    // Dropping the mixer leaves the component as if disabled, and Apply and Release then skip the
    // mixer calls.
    mixer_.reset();
    return;
  }
  Apply();
  RouteObjectPlayers();
}

void Reverb::OnDisabled() {
  if (mixer_) Runtime::Get().services().Get<AudioService>().SyncToFrameClock();
  // The unit is given up before the players refresh, so they find unit_ already cleared.
  Release();
  RouteObjectPlayers();
}

// Harmless when repeated, which lets the destructor call it after OnDisabled already has.
void Reverb::Release() {
  if (mixer_ && unit_ != Mixer::NO_REVERB) mixer_->ReleaseReverb(unit_);
  mixer_.reset();
  unit_ = Mixer::NO_REVERB;
}

}  // namespace gh
