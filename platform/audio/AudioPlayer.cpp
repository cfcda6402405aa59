/*
 * Keeps a player's settings in its own fields and mirrors them to a voice in the shared mixer.
 * Setters store the value and pass it on only if a voice is held; Voice() acquires one when needed
 * and hands over everything stored so far. Calls that change or read playback first bring the
 * audio up to the current frame, so that a change falls at the right point in the rendered sound.
 */
#include "platform/audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioService.h"
#include "platform/audio/ClipField.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/Reverb.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneObject.h"

namespace gh {
namespace {

// Brings a device-less service up to the current frame time before a player changes or reads
// its state, so that what happens and what is reported line up with frame time.
void SyncAudio() {
  Runtime::Get().services().Get<AudioService>().SyncToFrameClock();
}

}  // namespace

void AudioPlayer::Describe(SchemaBuilder<AudioPlayer>& s) {
  s.Field("clip", &AudioPlayer::clip_)
      .Field("volume", &AudioPlayer::volume_)
      .Field("pitch", &AudioPlayer::pitch_)
      .Field("loop", &AudioPlayer::loop_)
      .Field("playOnCreate", &AudioPlayer::playOnCreate_)
      .Operation("Play", &AudioPlayer::Play)
      .Operation("Stop", &AudioPlayer::Stop)
      .Operation("IsPlaying", &AudioPlayer::IsPlaying)
      .Operation("Position", &AudioPlayer::Position)
      .Operation("SetPosition", &AudioPlayer::SetPosition)
      .Operation("SetVolume", &AudioPlayer::SetVolume)
      .Operation("SetPitch", &AudioPlayer::SetPitch)
      .Operation("SetLoop", &AudioPlayer::SetLoop);
}

// Does nothing more if OnDestroyed() has already given the voice back.
AudioPlayer::~AudioPlayer() { ReleaseVoice(); }

int AudioPlayer::Voice() {
  // A held voice already has the current settings, because each setter forwards its change.
  if (voice_ != Mixer::NO_VOICE && mixer_) return voice_;
  mixer_ = Runtime::Get().services().Get<AudioService>().sharedMixer();
  voice_ = mixer_->AcquireVoice();
  if (voice_ == Mixer::NO_VOICE) {
    // Later calls try again for a free voice, but the warning is logged once per player.
    if (!voiceMissing_) {
      voiceMissing_ = true;
      Log::Warning("audio player on " + (object() ? object()->Path() : std::string("?")) +
                   " is silent: all " + std::to_string(Mixer::VOICES) + " mixer voices are in use");
    }
    // Without a mixer the other methods treat the player as having no voice and just keep their
    // values in the fields.
    mixer_.reset();
    return Mixer::NO_VOICE;
  }
  // The schema binds volume_ directly, past SetVolume(), so the range is enforced here too. NaN is
  // tested first because clamp would let it through.
  volume_ = std::isnan(volume_) ? 0.0f : std::clamp(volume_, 0.0f, 1.0f);
  mixer_->SetClip(voice_, clip_);
  mixer_->SetVolume(voice_, volume_);
  mixer_->SetPitch(voice_, pitch_);
  mixer_->SetLoop(voice_, loop_);
  // Applied after the clip is set, since a position only has meaning within a clip.
  if (pendingPosition_ != 0.0) mixer_->SetPosition(voice_, pendingPosition_);
  pendingPosition_ = 0.0;
  RefreshRoute();
  return voice_;
}

void AudioPlayer::ReleaseVoice() {
  if (mixer_ && voice_ != Mixer::NO_VOICE) mixer_->ReleaseVoice(voice_);
  mixer_.reset();
  voice_ = Mixer::NO_VOICE;
}

void AudioPlayer::RefreshRoute() {
  if (!mixer_ || voice_ == Mixer::NO_VOICE) return;
  int route = Mixer::NO_REVERB;
  if (object()) {
    for (size_t i = 0; i < object()->componentCount(); ++i) {
      auto* reverb = dynamic_cast<Reverb*>(object()->component(i));
      // A unit number is only valid in the mixer that issued it, so a Reverb without a unit or on
      // another mixer is passed over. The first match wins.
      if (reverb && reverb->unit_ != Mixer::NO_REVERB && reverb->mixer_ == mixer_) {
        route = reverb->unit_;
        break;
      }
    }
  }
  // With no match this passes NO_REVERB, which clears a route left from a Reverb that is gone.
  mixer_->SetReverbRoute(voice_, route);
}

void AudioPlayer::SetClip(ClipHandle clip) {
  SyncAudio();
  clip_ = std::move(clip);
  // Cleared before Voice() can run, or a position meant for the old clip would be applied to the
  // new one.
  pendingPosition_ = 0.0;
  if (created() && Voice() != Mixer::NO_VOICE) mixer_->SetClip(voice_, clip_);
}

void AudioPlayer::SetVolume(float volume) {
  SyncAudio();
  volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  if (mixer_ && voice_ != Mixer::NO_VOICE) mixer_->SetVolume(voice_, volume_);
}

void AudioPlayer::SetPitch(float pitch) {
  SyncAudio();
  // An infinite or NaN pitch becomes 0, which holds the position still.
  pitch_ = std::isfinite(pitch) ? pitch : 0.0f;
  if (mixer_ && voice_ != Mixer::NO_VOICE) mixer_->SetPitch(voice_, pitch_);
}

void AudioPlayer::SetLoop(bool loop) {
  SyncAudio();
  loop_ = loop;
  if (mixer_ && voice_ != Mixer::NO_VOICE) mixer_->SetLoop(voice_, loop_);
}

void AudioPlayer::Play() {
  if (!clip_) return;
  if (!IsActiveAndEnabled()) {
    Log::Warning("audio player on " + (object() ? object()->Path() : std::string("?")) +
                 " cannot play while it is inactive or disabled");
    return;
  }
  SyncAudio();
  // Voice() is tried again here, so a player that found no free voice at creation can still get
  // one.
  if (Voice() != Mixer::NO_VOICE) mixer_->Play(voice_);
}

void AudioPlayer::Stop() {
  SyncAudio();
  pendingPosition_ = 0.0;
  if (mixer_ && voice_ != Mixer::NO_VOICE) mixer_->Stop(voice_);
}

// Before a voice exists, the answer is the position waiting to be handed over.
double AudioPlayer::Position() {
  SyncAudio();
  if (mixer_ && voice_ != Mixer::NO_VOICE) return mixer_->Position(voice_);
  return pendingPosition_;
}

void AudioPlayer::SetPosition(double seconds) {
  SyncAudio();
  if (mixer_ && voice_ != Mixer::NO_VOICE) {
    mixer_->SetPosition(voice_, seconds);
    return;
  }
  // Not yet given to the mixer: wrap here the same way.
  if (!clip_ || !std::isfinite(seconds)) {
    pendingPosition_ = 0.0;
    return;
  }
  const double length = clip_->lengthSeconds();
  // fmod keeps the sign: in a 4 second clip, 9 gives 1, while -1 stays -1 and becomes 3 on the
  // next line.
  double p = std::fmod(seconds, length);
  if (p < 0) p += length;
  // Adding the length to a tiny negative remainder can round to the length itself, which is
  // already outside the clip.
  pendingPosition_ = p >= length ? 0.0 : p;
}

bool AudioPlayer::IsPlaying() {
  SyncAudio();
  return mixer_ && voice_ != Mixer::NO_VOICE && mixer_->IsPlaying(voice_);
}

// Takes the voice at creation, so that the configured fields reach the mixer before the first
// Play().
void AudioPlayer::OnCreated() { (void)Voice(); }

void AudioPlayer::OnEnabled() {
  if (playOnCreate_) Play();
}

// Stop() also resets the position, so a player enabled again with playOnCreate starts from the
// beginning.
void AudioPlayer::OnDisabled() { Stop(); }

void AudioPlayer::OnDestroyed() { ReleaseVoice(); }

}  // namespace gh
