// SoundManager: the spirit box's sweep engine.
//
// It plays the current band's track ("FM1" or "AM1") at the chosen speed and, at a steady beat,
// jumps the playback position by one fiftieth of the track the way the track plays, so that the
// listener hears snatches of successive parts of it. Each frame it shows the playback position
// as a frequency (see SweepReadout); it also owns the band and speed labels.
//
// `sounds` must hold two tracks, index 0 named "FM1" and index 1 named "AM1"; a track without a
// clip stays silent and shows no frequency. The engine makes one AudioPlayer per track on its
// own object when it is created and holds them through Sound::source.
//
// Lifecycle:
//   created          currTrack = 0; the players are made; StopAudio(), then PlayNext() (so the
//                    engine starts on "AM1" at a random point, at the current speed).
//   enabled          PlayBand(), then Skip(1.0). On the first enabling nothing has been played by
//                    name yet, so only the jump of the track started at creation happens.
//                    The players come after the engine on its object and are enabled after it;
//                    on a later enabling the step therefore waits for the engine's next frame
//                    step, which runs it first.
//   first frame      PlayBand().
// PlayBand() stops both tracks and plays the track of the band `isAM` names ("AM1" or "FM1") at a
// random point with the current speed and direction (Refresh), and shows that band and speed.
// So the track, its pitch, the band label and the frequency's mapping always agree, also after
// the tool was switched off and on or paused for its description.
//   each frame       timer -= frame time; below 0: Skip(scrubDivider) and timer =
//                    SkipDelay / scrubRate (the overshoot is dropped, so a long frame still makes
//                    one jump). Then the frequency of the current track's position is shown.
// Disabling the object stops its players (they are on it). The frame step allocates nothing.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"
#include "tools/spiritbox/Sound.h"

namespace gh {

class SoundManager : public Behaviour {
 public:
  std::vector<Sound> sounds;
  float currScrubRate = 0.0f;
  int currTrack = 0;
  std::string currentTrackName;
  bool isAM = false;
  bool scrubForwards = true;
  float currentFrequency = 0.0f;
  float scrubRate = 1.0f;
  float scrubDivider = 0.0f;
  float timer = 0.0f;
  Ref<TextLabel> FrequencyDisplay;
  Ref<TextLabel> AMDisplay;
  Ref<TextLabel> ScrubDisplay;
  float SkipDelay = 0.33f;

  static void Describe(SchemaBuilder<SoundManager>& s);

  // Records `name` in currentTrackName; for the first track of that name: a random position
  // from 0 to the clip's length, start, currTrack follows ("FM1" 0, "AM1" 1, others unchanged),
  // scrubDivider = its fractionalLength. Speed and direction are not applied. No such track:
  // nothing else happens.
  void Play(std::string name);
  // Starts the other track (currTrack + 1, or 0 past index 1) at its position plus a random
  // offset up to its length, sets scrubDivider and applies speed and direction (Refresh).
  void PlayNext();
  // Stops "FM1", then "AM1".
  void StopAudio();
  // StopAudio(), then PlayNext().
  void changeTrack();
  // Moves the current track by `time` seconds: forward when its pitch is above 0, else back.
  // Positions outside the clip wrap into it.
  void Skip(float time);
  // One beat: Skip(scrubDivider), then timer = SkipDelay / scrubRate.
  void skip();
  // currScrubRate = scrubRate / 3.3; the current track's pitch becomes +currScrubRate
  // (scrubForwards) or -currScrubRate.
  void Refresh();
  // currentFrequency from the fraction currentScrub / maxScrub, shown on FrequencyDisplay.
  void setFrequency(float currentScrub, float maxScrub);
  // The band label shows "AM" (t true) or "FM".
  void setBandDisplay(bool t);
  // The speed label shows "Spd: " and scrubRate.
  void setScrubDisplay();
  void setScrubDivider(float scrub);

 protected:
  void OnCreated() override;
  void OnEnabled() override;
  void OnBeforeFirstFrame() override;
  void OnEachFrame() override;

 private:
  // The current track's player, or nullptr.
  AudioPlayer* CurrentSource() const;
  // The enable step (see the lifecycle above).
  void Resume();
  void PlayBand();
  bool PlayersLive() const;

  bool resumePending_ = false;
};

}  // namespace gh
