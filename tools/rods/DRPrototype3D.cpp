#include "tools/rods/DRPrototype3D.h"

#include <cmath>
#include <span>

#include "platform/audio/AudioService.h"
#include "platform/core/RandomSource.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/record/SessionEvents.h"

namespace gh {
namespace {

constexpr Color HEARD = {0, 0, 1, 1};
constexpr Color NOT_HEARD = {1, 0, 0, 1};

}  // namespace

void DRPrototype3D::Describe(SchemaBuilder<DRPrototype3D>& s) {
  DescribeRods(s);
  s.Field("motions", &DRPrototype3D::motions)
      .Field("lastMotion", &DRPrototype3D::lastMotion)
      .Field("ghostChance", &DRPrototype3D::ghostChance)
      .Field("chanceToRespond", &DRPrototype3D::chanceToRespond)
      .Field("chanceToReset", &DRPrototype3D::chanceToReset)
      .Field("resetPossible", &DRPrototype3D::resetPossible)
      .Field("volumeDetector", &DRPrototype3D::volumeDetector)
      .Field("comments", &DRPrototype3D::comments)
      .Field("listenForSound", &DRPrototype3D::listenForSound)
      .Field("squeakAudio", &DRPrototype3D::squeakAudio)
      .Field("currentTime", &DRPrototype3D::currentTime)
      .Field("updateStep", &DRPrototype3D::updateStep)
      .Field("loudness", &DRPrototype3D::loudness)
      .Field("loudnessCap", &DRPrototype3D::loudnessCap)
      .Field("noMicrophoneNotice", &DRPrototype3D::noMicrophoneNotice)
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
  ScreenOrientation& screen = ScreenOrientation::Main();
  screen.Set(Orientation::LandscapeLeft);
  screen.autoRotateToLandscapeLeft = true;
  screen.autoRotateToLandscapeRight = true;
  screen.autoRotateToPortrait = false;

  ReadRodAngles();

  if (listenForSound) {
    aS = object()->GetComponent<AudioPlayer>();
    TryStartCapture();
  }
}

void DRPrototype3D::TryStartCapture() {
  if (!aS || aS->clip()) return;
  if (PermissionService::Get().HasUserAuthorized(Permission::RECORD_AUDIO)) {
    Microphone& microphone = AudioService::Get().microphone();
    const std::vector<std::string> devices = microphone.Devices();
    if (!devices.empty()) {
      auto buffer = microphone.Start(devices.front(), true, CAPTURE_SECONDS, CAPTURE_RATE);
      if (buffer.ok()) {
        // The buffer is only read, never played, also when the player is enabled again.
        aS->SetPlayOnCreate(false);
        aS->SetClip(*buffer);
        captureDevice_ = devices.front();
      }
    }
  }
  ShowMicrophoneNotice();
}

void DRPrototype3D::ShowMicrophoneNotice() {
  if (noMicrophoneNotice) noMicrophoneNotice->SetActive(captureDevice_.empty());
}

void DRPrototype3D::EndCapture() {
  if (captureDevice_.empty() || !AudioService::Exists()) return;
  AudioService::Get().microphone().End(captureDevice_);
  captureDevice_.clear();
}

void DRPrototype3D::OnDestroyed() { EndCapture(); }

void DRPrototype3D::OnEachFrame() {
  currentTime += DeltaTime();
  if (!listenForSound || currentTime < updateStep) return;
  currentTime = 0;

  if (captureDevice_.empty()) TryStartCapture();
  if (SoundAboveThreshold()) {
    if (volumeDetector) volumeDetector->color = HEARD;
    if (RespondOrIgnore()) return;
  } else if (volumeDetector) {
    volumeDetector->color = NOT_HEARD;
  }
  if (Random().Chance(ghostChance)) RespondOrIgnore();
}

bool DRPrototype3D::SoundAboveThreshold() {
  if (!aS || !aS->clip()) return false;
  aS->clip()->GetData(std::span<float>(sampleData.data(), SAMPLE_WINDOW), 0);
  for (float sample : sampleData) loudness += std::fabs(sample);
  loudness *= 0.0009765625f;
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
  const double length = player->clip() ? player->clip()->lengthSeconds() : 0.0;
  player->SetPosition(Random().Range(0.0f, static_cast<float>(length)));
  player->Play();
  player->SetVolume(0);
  while (squeakAudio && squeakAudio->volume() < 0.75f) {
    squeakAudio->SetVolume(squeakAudio->volume() + 0.001f);
    co_await WaitSeconds{0.01};
  }
  // The fade-out ends once its own step has brought the volume to 0, even when an overlapping
  // squeak's fade-in has raised it again since: re-testing the shared volume would let the two
  // cancel out (-0.01 then +0.001 at the floor) and both run forever.
  while (squeakAudio && squeakAudio->volume() > 0) {
    squeakAudio->SetVolume(squeakAudio->volume() - 0.01f);
    const bool faded = squeakAudio->volume() <= 0;
    co_await WaitSeconds{0.001};
    if (faded) break;
  }
  if (squeakAudio) squeakAudio->Stop();
}

}  // namespace gh
