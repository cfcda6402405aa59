/*
 * Turns button presses into changes of the output volume, which AudioService holds, and of the
 * public state of the sweep engine `sm`. The volume handlers work without `sm` and end by
 * redrawing the volume label. The sweep handlers change the engine first, and only then record a
 * session event and show a caption, so both report the new state.
 */
#include "tools/spiritbox/ButtonController.h"

#include "notify/CaptionStrip.h"
#include "platform/audio/AudioService.h"
#include "platform/core/Runtime.h"
#include "platform/record/SessionEvents.h"

#include <cmath>
#include <string>

namespace gh {

namespace {

constexpr float VOLUME_STEP = 0.1f;
constexpr double LOWEST_VOLUME = 0.1;

}  // namespace

void ButtonController::Describe(SchemaBuilder<ButtonController>& s) {
  s.Field("sm", &ButtonController::sm)
      .Field("defaultScrubRate", &ButtonController::defaultScrubRate)
      .Field("maxScrub", &ButtonController::maxScrub)
      .Field("volumeDisplay", &ButtonController::volumeDisplay)
      .Operation("increaseVolume", &ButtonController::increaseVolume)
      .Operation("decreaseVolume", &ButtonController::decreaseVolume)
      .Operation("sweepForward", &ButtonController::sweepForward)
      .Operation("sweepBackwards", &ButtonController::sweepBackwards)
      .Operation("switchFrequencyType", &ButtonController::switchFrequencyType)
      .Operation("changeScrubRate", &ButtonController::changeScrubRate);
}

void ButtonController::OnBeforeFirstFrame() { ShowVolume(); }

void ButtonController::ShowVolume() {
  if (!volumeDisplay) return;
  // Rounding hides the drift of repeated float steps: a volume of 0.6999999 gives 6.999999 here
  // and shows as 7, where truncation would show 6.
  const long tenths =
      std::lround(Runtime::Get().services().Get<AudioService>().outputVolume() * 10.0f);
  volumeDisplay->SetText("Vol " + std::to_string(tenths));
}

void ButtonController::increaseVolume() {
  AudioService& audio = Runtime::Get().services().Get<AudioService>();
  const float volume = audio.outputVolume();
  if (volume < 1.0f) audio.SetOutputVolume(volume + VOLUME_STEP);
  ShowVolume();
}

void ButtonController::decreaseVolume() {
  AudioService& audio = Runtime::Get().services().Get<AudioService>();
  const float volume = audio.outputVolume();
  if (static_cast<double>(volume) > LOWEST_VOLUME) audio.SetOutputVolume(volume - VOLUME_STEP);
  ShowVolume();
}

void ButtonController::sweepForward() {
  if (!sm) return;
  sm->scrubForwards = true;
  // The sign of the player's pitch carries the direction, so the flag has no effect on the sound
  // until Refresh sets the pitch again.
  sm->Refresh();
  SessionEvents::Record("spiritbox", "direction", {{"forward", true}});
  CaptionStrip::Say("Spirit box sweeping forward");
}

void ButtonController::sweepBackwards() {
  if (!sm) return;
  sm->scrubForwards = false;
  sm->Refresh();
  SessionEvents::Record("spiritbox", "direction", {{"forward", false}});
  CaptionStrip::Say("Spirit box sweeping backward");
}

void ButtonController::switchFrequencyType() {
  if (!sm) return;
  // PlayNext picks the track from currTrack and never looks at isAM. Band and track stay matched
  // because both flip here: from FM with currTrack 0, track 1 starts and isAM becomes true.
  const bool wasAM = sm->isAM;
  sm->StopAudio();
  sm->PlayNext();
  sm->isAM = !wasAM;
  sm->setBandDisplay(!wasAM);
  SessionEvents::Record("spiritbox", "band", {{"band", sm->isAM ? "AM" : "FM"}});
  CaptionStrip::Say(sm->isAM ? "Spirit box on the AM band" : "Spirit box on the FM band");
}

void ButtonController::changeScrubRate() {
  if (!sm) return;
  // With the default limits 1 and 7, a speed of 6 passes the test and becomes 7, and the next
  // press returns it to 1.
  if (sm->scrubRate < static_cast<float>(maxScrub)) {
    sm->scrubRate += 1.0f;
  } else {
    sm->scrubRate = static_cast<float>(defaultScrubRate);
  }
  sm->setScrubDisplay();
  // Refresh computes the pitch from scrubRate, so it has to follow the change.
  sm->Refresh();
  SessionEvents::Record("spiritbox", "speed", {{"speed", sm->scrubRate}});
  CaptionStrip::Say("Spirit box sweep speed " + std::to_string(static_cast<int>(sm->scrubRate)));
}

}  // namespace gh
