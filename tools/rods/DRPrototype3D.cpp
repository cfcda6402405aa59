/*
 * Turns microphone loudness and chance into rod motions. Each frame the new samples go into RMS
 * windows whose maximum is kept; when updateStep seconds have passed, a check compares that
 * maximum with the cap, sets the indicator and status, and may start a motion by name. The motion
 * starts a squeak and hands signed amounts to the rod pair's rotation routines, which run on after
 * it. An empty captureDevice_ means that no capture runs, and it steers the retries, the notice
 * and the shutdown.
 */
#include "tools/rods/DRPrototype3D.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/audio/AudioService.h"
#include "platform/core/RandomSource.h"
#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/record/SessionEvents.h"

namespace gh {

// Motions are started by string, so the routine names registered here have to match the entries of
// motions and oppositeMotions.
void DRPrototype3D::Describe(SchemaBuilder<DRPrototype3D>& s) {
  DescribeRods(s);
  s.Field("motions", &DRPrototype3D::motions)
      .Field("lastMotion", &DRPrototype3D::lastMotion)
      .Field("ghostChance", &DRPrototype3D::ghostChance)
      .Field("chanceToRespond", &DRPrototype3D::chanceToRespond)
      .Field("chanceToReset", &DRPrototype3D::chanceToReset)
      .Field("resetPossible", &DRPrototype3D::resetPossible)
      .Field("volumeDetector", &DRPrototype3D::volumeDetector)
      .Field("heardColor", &DRPrototype3D::heardColor)
      .Field("quietColor", &DRPrototype3D::quietColor)
      .Field("comments", &DRPrototype3D::comments)
      .Field("listenForSound", &DRPrototype3D::listenForSound)
      .Field("squeakAudio", &DRPrototype3D::squeakAudio)
      .Field("currentTime", &DRPrototype3D::currentTime)
      .Field("updateStep", &DRPrototype3D::updateStep)
      .Field("loudness", &DRPrototype3D::loudness)
      .Field("loudnessCap", &DRPrototype3D::loudnessCap)
      .Field("noMicrophoneNotice", &DRPrototype3D::noMicrophoneNotice)
      .Field("statusLabel", &DRPrototype3D::statusLabel)
      .Operation("StartCross", &DRPrototype3D::StartCross)
      .Operation("StartUnCross", &DRPrototype3D::StartUnCross)
      .Operation("StartPointLeft", &DRPrototype3D::StartPointLeft)
      .Operation("StartPointRight", &DRPrototype3D::StartPointRight)
      .Operation("StartPlaySqueak", &DRPrototype3D::StartPlaySqueak)
      .RoutineByName("Cross", &DRPrototype3D::Cross)
      .RoutineByName("UnCross", &DRPrototype3D::UnCross)
      .RoutineByName("PointLeft", &DRPrototype3D::PointLeft)
      .RoutineByName("PointRight", &DRPrototype3D::PointRight)
      .RoutineByName("PlaySqueak", &DRPrototype3D::PlaySqueak);
}

void DRPrototype3D::OnBeforeFirstFrame() {
  ScreenOrientation& screen = Runtime::Get().services().Get<ScreenOrientation>();
  screen.Set(Orientation::LandscapeLeft);
  screen.autoRotateToLandscapeLeft = true;
  screen.autoRotateToLandscapeRight = true;
  screen.autoRotateToPortrait = false;

  ReadRodAngles();
  ShowStatus(LISTENING_TEXT);

  if (listenForSound) {
    aS = object()->GetComponent<AudioPlayer>();
    TryStartCapture();
  }
}

void DRPrototype3D::TryStartCapture() {
  // A player that already holds a clip is left alone, so a later call does not start a second
  // capture over the first.
  if (!aS || aS->clip()) return;
  if (Runtime::Get().services().Get<PermissionService>().HasUserAuthorized(
          Permission::RECORD_AUDIO)) {
    Microphone& microphone = Runtime::Get().services().Get<AudioService>().microphone();
    const std::vector<std::string> devices = microphone.Devices();
    if (!devices.empty()) {
      auto buffer = microphone.Start(devices.front(), true, CAPTURE_SECONDS, CAPTURE_RATE);
      if (buffer.ok()) {
        // The buffer is only read, never played, also when the player is enabled again.
        aS->SetPlayOnCreate(false);
        aS->SetClip(*buffer);
        captureDevice_ = devices.front();
        captureRead_ = 0;
        windowSquares_ = 0;
        windowFill_ = 0;
        loudestWindow_ = 0;
      }
    }
  }
  ShowMicrophoneNotice();
}

void DRPrototype3D::ShowMicrophoneNotice() {
  const bool missing = listenForSound && captureDevice_.empty();
  if (noMicrophoneNotice) noMicrophoneNotice->SetActive(missing);
  if (statusLabel) statusLabel->object()->SetActive(!missing);
}

void DRPrototype3D::ShowStatus(const char* text) {
  if (statusLabel) statusLabel->SetText(text);
}

void DRPrototype3D::EndCapture() {
  std::shared_ptr<AudioService> audio = Runtime::Get().services().Find<AudioService>();
  if (captureDevice_.empty() || !audio) return;
  audio->microphone().End(captureDevice_);
  captureDevice_.clear();
}

void DRPrototype3D::OnDestroyed() { EndCapture(); }

void DRPrototype3D::OnEachFrame() {
  currentTime += DeltaTime();
  if (!listenForSound) return;
  // Runs on frames without a check too, because the one-second buffer would be overwritten several
  // times within the default five-second step.
  ReadCapture();
  if (currentTime < updateStep) return;
  currentTime = 0;

  if (captureDevice_.empty()) TryStartCapture();
  const bool heard = SoundAboveThreshold();
  if (volumeDetector) volumeDetector->color = heard ? heardColor : quietColor;
  ShowStatus(heard ? HEARD_TEXT : QUIET_TEXT);
  if (heard && RespondOrIgnore()) return;
  // A ghost draw still has to pass chanceToRespond: with a ghostChance of 0.2 and a
  // chanceToRespond of 0.5, a quiet check moves the rods about one time in ten.
  if (Random().Chance(ghostChance)) RespondOrIgnore();
}

void DRPrototype3D::ReadCapture() {
  if (!aS || !aS->clip() || captureDevice_.empty()) return;
  const AudioClip& buffer = *aS->clip();
  const uint64_t written = buffer.captureWritten();
  const uint64_t size = buffer.frames();
  // With 44100 frames in the buffer, 100000 written and 50000 read, 50000 are outstanding, so
  // reading resumes at 55900, the oldest frame still held.
  if (written - captureRead_ > size) captureRead_ = written - size;  // fell a whole loop behind
  while (captureRead_ < written) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(written - captureRead_, SAMPLE_WINDOW));
    std::span<float> chunk(sampleData.data(), n);
    // captureRead_ counts on without wrapping and only the offset is taken modulo the size. An
    // offset of 44000 with 1024 samples runs past 44100, so this read relies on GetData to wrap
    // round.
    buffer.GetData(chunk, static_cast<int64_t>(captureRead_ % size));
    for (float sample : chunk) {
      // The sum and the fill carry over between frames: at 60 frames a second about 735 samples
      // arrive each time, so the first window closes 289 samples into the second frame.
      windowSquares_ += static_cast<double>(sample) * sample;
      if (++windowFill_ == SAMPLE_WINDOW) {
        loudestWindow_ = std::max(loudestWindow_,
                                  static_cast<float>(std::sqrt(windowSquares_ / SAMPLE_WINDOW)));
        windowSquares_ = 0;
        windowFill_ = 0;
      }
    }
    captureRead_ += n;
  }
}

bool DRPrototype3D::SoundAboveThreshold() {
  if (!aS || !aS->clip()) return false;
  ReadCapture();
  loudness = loudestWindow_;
  loudestWindow_ = 0;
  SessionEvents::Record("rods", "check", {{"loudness", loudness}, {"threshold", loudnessCap},
                                          {"heard", loudness > loudnessCap}});
  return loudness > loudnessCap;
}

bool DRPrototype3D::RespondOrIgnore() {
  if (!Random().Chance(chanceToRespond)) return false;
  const std::string& name = GetNextMotion();
  StartRoutine(name);
  lastMotion = name;
  SessionEvents::Record("rods", "motion", {{"motion", name}});
  return true;
}

// With lastMotion "Cross", resetPossible true and chanceToReset 0.3, an r of 0.2 gives "UnCross"
// and clears the flag, so the next call makes a random pick and sets it again.
const std::string& DRPrototype3D::GetNextMotion() {
  static const std::string none;
  const float r = Random().Range(0.0f, 1.0f);
  if (resetPossible && r < chanceToReset) {
    resetPossible = false;
    auto opposite = oppositeMotions.find(lastMotion);
    return opposite == oppositeMotions.end() ? none : opposite->second;
  }
  resetPossible = true;
  const int pick = Random().Range(0, static_cast<int>(motions.size()));
  return motions.empty() ? none : motions[pick];
}

Routine DRPrototype3D::Motion(float leftSign, float rightSign) {
  StartRoutine("PlaySqueak");
  const float a = GetRotationAmount();
  RotateRodLeft(leftSign * a);
  RotateRodRight(rightSign * a);
  co_await NextFrame{};
}

Routine DRPrototype3D::PlaySqueak() {
  AudioPlayer* player = squeakAudio.get();
  if (!player) co_return;
  // Raising the count outdates a squeak still fading: it returns at its next test without stopping
  // the player, so only the newest moves the volume.
  const int mine = ++squeak_;
  const double length = player->clip() ? player->clip()->lengthSeconds() : 0.0;
  // Read before Play, which would make it true. An overlapping squeak fades on from the current
  // volume instead of dropping to 0.
  const bool overlapping = player->IsPlaying();
  player->SetPosition(Random().Range(0.0f, static_cast<float>(length)));
  player->Play();
  if (!overlapping) player->SetVolume(0);
  // Each step waits a frame and moves the volume by the frame's time.
  while (squeakAudio && squeak_ == mine && squeakAudio->volume() < SQUEAK_VOLUME) {
    co_await NextFrame{};
    if (!squeakAudio || squeak_ != mine) co_return;
    squeakAudio->SetVolume(
        std::min(SQUEAK_VOLUME, squeakAudio->volume() + SQUEAK_FADE_IN * DeltaTime()));
  }
  // Fading in from 0 takes 7.5 seconds, fading out from 0.75 only 0.075: at 60 frames a second,
  // five steps of about 0.167.
  while (squeakAudio && squeak_ == mine && squeakAudio->volume() > 0) {
    co_await NextFrame{};
    if (!squeakAudio || squeak_ != mine) co_return;
    squeakAudio->SetVolume(squeakAudio->volume() - SQUEAK_FADE_OUT * DeltaTime());
  }
  if (squeakAudio && squeak_ == mine) squeakAudio->Stop();
}

}  // namespace gh
