/*
 * Runs a countdown of its own that pushes the scene's sweep engine forward, and writes frequency,
 * band and speed to its own labels through SweepReadout. The engine is searched for at each use,
 * so no pointer to it is held between frames.
 */
#include "tools/spiritbox/RadioFrequency.h"

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "tools/spiritbox/SoundManager.h"
#include "tools/spiritbox/SweepReadout.h"

namespace gh {

void RadioFrequency::Describe(SchemaBuilder<RadioFrequency>& s) {
  s.Field("isAM", &RadioFrequency::isAM)
      .Field("scrubForwards", &RadioFrequency::scrubForwards)
      .Field("currentFrequency", &RadioFrequency::currentFrequency)
      .Field("scrubRate", &RadioFrequency::scrubRate)
      .Field("scrubDivider", &RadioFrequency::scrubDivider)
      .Field("timer", &RadioFrequency::timer)
      .Field("FrequencyDisplay", &RadioFrequency::FrequencyDisplay)
      .Field("AMDisplay", &RadioFrequency::AMDisplay)
      .Field("ScrubDisplay", &RadioFrequency::ScrubDisplay)
      .Field("SkipDelay", &RadioFrequency::SkipDelay)
      .Operation("skip", &RadioFrequency::skip)
      .Operation("changeTrack", &RadioFrequency::changeTrack)
      .Operation("setFrequency", &RadioFrequency::setFrequency)
      .Operation("setScrubDivider", &RadioFrequency::setScrubDivider)
      .Operation("setBandDisplay", &RadioFrequency::setBandDisplay)
      .Operation("setScrubDisplay", &RadioFrequency::setScrubDisplay);
}

void RadioFrequency::OnEachFrame() {
  timer -= DeltaTime();
  if (timer < 0.0f) skip();
}

void RadioFrequency::skip() {
  if (SoundManager* engine = FindSweepEngine()) engine->Skip(scrubDivider);
  // Set even when no engine was found; otherwise the timer would stay negative and skip() would
  // run on every frame. With SkipDelay 0.33, speed 1 waits 0.33 s and speed 3 waits 0.11 s.
  timer = SkipDelay / scrubRate;
}

void RadioFrequency::changeTrack() {
  // Stopping comes first because StopAudio stops both tracks, including one that PlayNext had just
  // started.
  if (SoundManager* engine = FindSweepEngine()) engine->StopAudio();
  if (SoundManager* engine = FindSweepEngine()) engine->PlayNext();
}

void RadioFrequency::setFrequency(float currentScrub, float maxScrub) {
  // The mapping uses this object's isAM, which is separate from the engine's flag of the same
  // name.
  currentFrequency = SweepReadout::Frequency(isAM, currentScrub, maxScrub);
  SweepReadout::ShowFrequency(FrequencyDisplay.get(), isAM, currentFrequency);
}

void RadioFrequency::setScrubDivider(float scrub) { scrubDivider = scrub; }

void RadioFrequency::setBandDisplay(bool t) { SweepReadout::ShowBand(AMDisplay.get(), t); }

void RadioFrequency::setScrubDisplay() { SweepReadout::ShowSpeed(ScrubDisplay.get(), scrubRate); }

SoundManager* RadioFrequency::FindSweepEngine() const {
  const Scene* scene = object()->scene();
  if (!scene) return nullptr;
  for (size_t i = 0; i < scene->rootCount(); ++i) {
    // Roots are searched in order and the first hit wins, so with several engines the scene order
    // decides.
    if (SoundManager* engine = scene->root(i)->GetComponentInChildren<SoundManager>()) {
      return engine;
    }
  }
  return nullptr;
}

}  // namespace gh
