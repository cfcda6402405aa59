/*
 * Sweeps through a recording by moving its playback position in jumps and showing that position as
 * a radio frequency. currTrack selects the player that Skip, Refresh and the frame step act on;
 * Play and PlayNext choose the track and set the jump size with it. Speed and direction reach the
 * player as its pitch through Refresh, and Skip then reads the direction back from the pitch's
 * sign. The players exist only after OnCreated.
 */
#include "tools/spiritbox/SoundManager.h"

#include "platform/audio/ClipField.h"
#include "platform/core/RandomSource.h"
#include "platform/core/SceneObject.h"
#include "platform/record/SessionEvents.h"
#include "tools/spiritbox/SweepReadout.h"

namespace gh {

namespace {

constexpr float JUMPS_PER_TRACK = 50.0f;
// The speed at which a track plays at its own rate.
constexpr double NORMAL_SPEED = 3.3;

}  // namespace

void SoundManager::Describe(SchemaBuilder<SoundManager>& s) {
  s.Field("sounds", &SoundManager::sounds)
      .Field("currScrubRate", &SoundManager::currScrubRate)
      .Field("currTrack", &SoundManager::currTrack)
      .Field("currentTrackName", &SoundManager::currentTrackName)
      .Field("isAM", &SoundManager::isAM)
      .Field("scrubForwards", &SoundManager::scrubForwards)
      .Field("currentFrequency", &SoundManager::currentFrequency)
      .Field("scrubRate", &SoundManager::scrubRate)
      .Field("scrubDivider", &SoundManager::scrubDivider)
      .Field("timer", &SoundManager::timer)
      .Field("FrequencyDisplay", &SoundManager::FrequencyDisplay)
      .Field("AMDisplay", &SoundManager::AMDisplay)
      .Field("ScrubDisplay", &SoundManager::ScrubDisplay)
      .Field("SkipDelay", &SoundManager::SkipDelay)
      .Operation("Play", &SoundManager::Play)
      .Operation("PlayNext", &SoundManager::PlayNext)
      .Operation("StopAudio", &SoundManager::StopAudio)
      .Operation("changeTrack", &SoundManager::changeTrack)
      .Operation("Skip", &SoundManager::Skip)
      .Operation("skip", &SoundManager::skip)
      .Operation("Refresh", &SoundManager::Refresh)
      .Operation("setFrequency", &SoundManager::setFrequency)
      .Operation("setBandDisplay", &SoundManager::setBandDisplay)
      .Operation("setScrubDisplay", &SoundManager::setScrubDisplay)
      .Operation("setScrubDivider", &SoundManager::setScrubDivider);
}

void SoundManager::OnCreated() {
  // currTrack is also a scene field; resetting it makes the start independent of the configured
  // value, since PlayNext counts on from it.
  currTrack = 0;
  for (Sound& sound : sounds) {
    AudioPlayer& player = object()->AddComponent<AudioPlayer>();
    player.SetPlayOnCreate(false);
    player.SetClip(sound.clip);
    player.SetVolume(sound.volume);
    player.SetPitch(sound.pitch);
    player.SetLoop(sound.loop);
    sound.source = &player;
    // A clip of 100 s gives jumps of 2 s. Without a clip the size is 0.
    sound.fractionalLength =
        sound.clip ? static_cast<float>(sound.clip->lengthSeconds()) / JUMPS_PER_TRACK : 0.0f;
  }
  StopAudio();
  // PlayNext does not set currentTrackName. Resume relies on the name still being empty to
  // recognise the first enabling.
  PlayNext();
}

void SoundManager::OnEnabled() {
  if (PlayersLive()) {
    Resume();
  } else {
    resumePending_ = true;
  }
}

void SoundManager::OnBeforeFirstFrame() { PlayBand(); }

void SoundManager::PlayBand() {
  StopAudio();
  Play(isAM ? "AM1" : "FM1");
  // Has to follow Play, which sets currTrack; called earlier, Refresh could set the pitch of the
  // other track.
  Refresh();
  setBandDisplay(isAM);
  setScrubDisplay();
}

void SoundManager::OnEachFrame() {
  // Runs before the countdown, so that a jump due in this same frame moves the restarted track by
  // that track's own scrubDivider.
  if (resumePending_) {
    resumePending_ = false;
    Resume();
  }
  timer -= DeltaTime();
  // Kept until the end of the step so that the event is recorded after setFrequency and carries
  // the frequency reached by the jump.
  const bool jumped = timer < 0.0f;
  if (jumped) {
    Skip(scrubDivider);
    timer = SkipDelay / scrubRate;
  }
  AudioPlayer* source = CurrentSource();
  // Without a clip there is no length to divide by, so the label keeps its last text and the jump
  // is not recorded, although the timer has restarted.
  if (!source || !source->clip()) return;
  setFrequency(static_cast<float>(source->Position()),
               static_cast<float>(source->clip()->lengthSeconds()));
  if (jumped) SessionEvents::Record("spiritbox", "jump", {{"frequency", currentFrequency}});
}

void SoundManager::Resume() {
  if (!currentTrackName.empty()) PlayBand();  // the first enabling comes before any track
  Skip(1.0f);
}

// Tracks that have no player are passed over, so an engine with an empty `sounds` counts as live
// and resumes at once.
bool SoundManager::PlayersLive() const {
  for (const Sound& sound : sounds) {
    if (sound.source && !sound.source->IsActiveAndEnabled()) return false;
  }
  return true;
}

AudioPlayer* SoundManager::CurrentSource() const {
  // The index needs checking because currTrack is public and PlayNext can set it to 1 when
  // `sounds` holds fewer than two tracks.
  if (currTrack < 0 || currTrack >= static_cast<int>(sounds.size())) return nullptr;
  return sounds[currTrack].source.get();
}

void SoundManager::Play(std::string name) {
  currentTrackName = std::move(name);
  for (Sound& sound : sounds) {
    if (sound.name != currentTrackName) continue;
    if (AudioPlayer* player = sound.source.get()) {
      const float length = sound.clip ? static_cast<float>(sound.clip->lengthSeconds()) : 0.0f;
      player->SetPosition(Random().Range(0.0f, length));
      player->Play();
    }
    if (currentTrackName == "FM1") currTrack = 0;
    if (currentTrackName == "AM1") currTrack = 1;
    scrubDivider = sound.fractionalLength;
    return;
  }
}

void SoundManager::PlayNext() {
  int next = currTrack + 1;
  if (next > 1) next = 0;
  currTrack = next;
  // currTrack has already moved on. With a single track it is now 1, so CurrentSource gives
  // nullptr until the next PlayNext returns to 0.
  if (next >= static_cast<int>(sounds.size())) return;
  Sound& sound = sounds[next];
  if (AudioPlayer* player = sound.source.get()) {
    player->Play();
    const float length = sound.clip ? static_cast<float>(sound.clip->lengthSeconds()) : 0.0f;
    // The sum may pass the end: in a 100 s clip, position 70 plus an offset of 60 asks for 130,
    // which wraps to 30.
    player->SetPosition(player->Position() + Random().Range(0.0f, length));
  }
  scrubDivider = sound.fractionalLength;
  Refresh();
}

void SoundManager::StopAudio() {
  for (const char* name : {"FM1", "AM1"}) {
    for (Sound& sound : sounds) {
      if (sound.name != name) continue;
      if (AudioPlayer* player = sound.source.get()) player->Stop();
      // Leaves the inner loop only, so the first track of each name is stopped, the same one that
      // Play would start.
      break;
    }
  }
}

void SoundManager::changeTrack() {
  StopAudio();
  PlayNext();
}

void SoundManager::Skip(float time) {
  AudioPlayer* player = CurrentSource();
  if (!player) return;
  const double position = player->Position();
  // From 10 s with `time` 2, a positive pitch leads to 12 s and a negative one to 8 s. A pitch of
  // exactly 0 counts as backward.
  player->SetPosition(player->pitch() > 0.0f ? position + time : position - time);
}

void SoundManager::skip() {
  Skip(scrubDivider);
  // Restarts the countdown, which Skip does not, so the next automatic jump comes a full interval
  // after this one.
  timer = SkipDelay / scrubRate;
}

void SoundManager::Refresh() {
  // Speed 1 gives a pitch of about 0.30 and speed 7 about 2.12. This replaces the pitch configured
  // for the track.
  currScrubRate = static_cast<float>(scrubRate / NORMAL_SPEED);
  if (AudioPlayer* player = CurrentSource()) {
    player->SetPitch(scrubForwards ? currScrubRate : -currScrubRate);
  }
}

void SoundManager::setFrequency(float currentScrub, float maxScrub) {
  currentFrequency = SweepReadout::Frequency(isAM, currentScrub, maxScrub);
  SweepReadout::ShowFrequency(FrequencyDisplay.get(), isAM, currentFrequency);
}

void SoundManager::setBandDisplay(bool t) { SweepReadout::ShowBand(AMDisplay.get(), t); }

void SoundManager::setScrubDisplay() { SweepReadout::ShowSpeed(ScrubDisplay.get(), scrubRate); }

void SoundManager::setScrubDivider(float scrub) { scrubDivider = scrub; }

}  // namespace gh
