// RadioFrequency: an alternative sweep timer with labels of its own, the twin of the sweep
// engine's timer and display.
//
// Each frame: timer -= frame time; below 0: skip(). skip() finds the scene's sweep engine
// (looked up each time) and calls its Skip(scrubDivider) with this object's own jump size, then
// timer = SkipDelay / scrubRate, all of this object's own fields. changeTrack() finds the engine
// and calls StopAudio(), then PlayNext(). setFrequency, setBandDisplay, setScrubDisplay and
// setScrubDivider work as the engine's, on this object's fields and labels.
// It owns no track, never applies speed or direction and never shows a frequency by itself; its
// jump size is 0 until setScrubDivider() sets it. Without an engine in the scene skip() only
// resets the timer and changeTrack() does nothing. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class SoundManager;

class RadioFrequency : public Behaviour {
 public:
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

  static void Describe(SchemaBuilder<RadioFrequency>& s);

  void skip();
  void changeTrack();
  void setFrequency(float currentScrub, float maxScrub);
  void setScrubDivider(float scrub);
  void setBandDisplay(bool t);
  void setScrubDisplay();

 protected:
  void OnEachFrame() override;

 private:
  // The first sweep engine of this object's scene, active ones only, or nullptr.
  SoundManager* FindSweepEngine() const;
};

}  // namespace gh
