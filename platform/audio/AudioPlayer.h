// AudioPlayer: a component that plays one clip through the mixer.
//
// Configured fields (scene files, the schema): clip (a sound name), volume (0..1), pitch,
// loop, playOnCreate. Change them at run time through the setters below, which take effect at
// once; the fields are read when the player is created.
//
//   - Play() starts playback at the current position; a player already playing goes on from
//     where it is (set the position first to restart). Without a clip, or while the player is not
//     active and enabled, Play() does nothing.
//   - Stop() and a natural end (a clip without loop played to its end, forwards or backwards)
//     put the position back to 0.
//   - The position is in seconds and always inside the clip: a position set before the start
//     or past the end wraps into it, so playback always goes on.
//   - Pitch is the playback speed factor: 2 plays twice as fast, an octave up; a negative pitch
//     plays backwards at that speed (from position 0 without loop, that starts at the end);
//     0 holds the position still, silently. Speeds 0.1 to 3 are resampled without audible
//     aliasing.
//   - Volume is kept within 0..1; the AudioService's output volume applies on top.
//   - playOnCreate: Play() each time the player becomes active and enabled (the first time right
//     after it is created). Disabling the player stops it.
//   - A Reverb on the same object takes the player's sound through it.
//
// Each player holds one mixer voice while it exists (from its creation, or the first call that
// needs one); if the mixer has no voice left the player stays silent and says so in the log once.
// Main thread only.
#pragma once

#include <memory>

#include "platform/audio/AudioClip.h"
#include "platform/core/Component.h"
#include "platform/core/Schema.h"

namespace gh {

class Mixer;

class AudioPlayer : public Component {
 public:
  AudioPlayer() = default;
  ~AudioPlayer() override;

  static void Describe(SchemaBuilder<AudioPlayer>& s);

  const ClipHandle& clip() const { return clip_; }
  // A new clip stops the player and puts its position to 0.
  void SetClip(ClipHandle clip);
  float volume() const { return volume_; }
  void SetVolume(float volume);
  float pitch() const { return pitch_; }
  void SetPitch(float pitch);
  bool loop() const { return loop_; }
  void SetLoop(bool loop);
  bool playOnCreate() const { return playOnCreate_; }
  void SetPlayOnCreate(bool play) { playOnCreate_ = play; }

  void Play();
  void Stop();
  // Seconds from the clip's start, as of the current frame; 0 without a clip.
  double Position();
  void SetPosition(double seconds);
  bool IsPlaying();

 protected:
  void OnCreated() override;
  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;

 private:
  friend class Reverb;
  // The voice, acquired and given every setting on first use; NO_VOICE when none is free.
  int Voice();
  void ReleaseVoice();
  // Routes the voice through the object's Reverb, if it has a live one.
  void RefreshRoute();

  ClipHandle clip_;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
  bool loop_ = false;
  bool playOnCreate_ = true;

  std::shared_ptr<Mixer> mixer_;
  int voice_ = -1;
  bool voiceMissing_ = false;
  double pendingPosition_ = 0.0;  // set before the voice existed
};

}  // namespace gh
