// DRPrototype3D: the dowsing rods. Every `updateStep` seconds it measures how loud the
// microphone is; a sound above `loudnessCap`, or the ghost chance, may make the rods perform one
// of four motions (Cross, UnCross, PointLeft, PointRight), each with a squeak. The indicator
// `volumeDetector` turns blue when the last check heard a sound and red when it did not.
// It has no power switch: it works from its first frame until its scene is left.
//
// Start-up (before its first frame): turns the screen to landscape-left, allows auto-rotation to
// both landscapes and forbids it to portrait; reads the rods' angles; and, when listenForSound is
// true, starts capturing the first capture device into a looping 1-second buffer at 44100 Hz,
// kept as the clip of `aS` (the audio player on the same object, never played). The capture
// needs the microphone permission; without it, or without a capture device, there is no buffer
// and every check hears nothing (red), while the ghost chance still applies. Each check tries
// again to start a missing capture, so a permission granted later takes effect at the next
// check. `noMicrophoneNotice` (optional) is shown while the rods listen without a capture. The
// capture ends when the rods are destroyed.
//
// Each frame: currentTime += frame time; when listening and currentTime >= updateStep:
// currentTime <- 0 (the overshoot is dropped), heard <- SoundAboveThreshold(); heard tints the
// indicator blue and, if RespondOrIgnore() starts a motion, ends the check; otherwise (red, or
// heard but ignored) a ghost chance draw below ghostChance calls RespondOrIgnore() once more.
//
// Listening: each frame, everything the capture wrote since the previous frame is read, in
// windows of SAMPLE_WINDOW samples (about 23 ms), and the loudest window's RMS since the last
// check is kept, so a sound at any moment between two checks counts (the capture buffer is only
// one second long, checks come every `updateStep`). A capture that wrote more than its buffer
// between two frames is read from its last second.
// SoundAboveThreshold(): without a buffer, false (loudness unchanged). Otherwise `loudness` <-
// the loudest window since the last check (0 to 1, like a sample), the record starts afresh, and
// the result is `loudness > loudnessCap`.
//
// RespondOrIgnore(): a draw below chanceToRespond starts the motion GetNextMotion() names and
// records it in lastMotion. GetNextMotion() always draws r; when resetPossible and r <
// chanceToReset it returns the opposite of lastMotion and clears resetPossible; otherwise it sets
// resetPossible and returns a uniformly drawn entry of `motions`. So an opposite only ever
// follows a random pick.
//
// A motion routine starts PlaySqueak by name, draws one amount a and turns the rods (Cross +a/-a,
// UnCross -a/+a, PointLeft -a/-a, PointRight +a/+a), then waits a frame. PlaySqueak plays
// squeakAudio from a random position with its volume faded in from 0 to 0.75 by 0.001 every
// 0.01 s, then out by 0.01 every 0.001 s until its own step reaches 0, then stops it. Squeaks
// started while one plays share the player's volume; each ends and stops the player when its
// fade-out has brought the volume to 0, and the other's fade then goes on without sound.
//
// The status: the indicator is tinted HEARD or NOT_HEARD (both readable on the dark scene) and
// `statusLabel` (optional) says what the light means: LISTENING_TEXT until the first check, then
// HEARD_TEXT or QUIET_TEXT; it is hidden while the no-microphone notice is shown.
//
// The 1024-sample window is allocated at construction; reading the capture allocates nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"
#include "tools/rods/RodPair.h"

namespace gh {

class DRPrototype3D : public RodPair {
 public:
  static constexpr int SAMPLE_WINDOW = 1024;
  static constexpr int CAPTURE_SECONDS = 1;
  static constexpr int CAPTURE_RATE = 44100;
  static constexpr float SQUEAK_VOLUME = 0.75f;
  static constexpr float SQUEAK_FADE_IN = 0.1f;   // volume per second
  static constexpr float SQUEAK_FADE_OUT = 10.0f;  // volume per second
  // The indicator's colours when the scene sets none; scenes give them as theme roles
  // ("@heard", "@quiet"), so the active theme decides and a theme change recolours the indicator.
  static constexpr Color HEARD = {0.353f, 0.627f, 1.0f, 1};      // #5AA0FF
  static constexpr Color NOT_HEARD = {1.0f, 0.416f, 0.353f, 1};  // #FF6A5A
  static constexpr const char* LISTENING_TEXT = "Listening";
  static constexpr const char* HEARD_TEXT = "Heard a sound";
  static constexpr const char* QUIET_TEXT = "Quiet";

  Ref<AudioPlayer> aS;
  Color heardColor = HEARD;
  Color quietColor = NOT_HEARD;
  std::vector<std::string> motions = {"Cross", "UnCross", "PointLeft", "PointRight"};
  std::map<std::string, std::string> oppositeMotions = {{"Cross", "UnCross"},
                                                        {"UnCross", "Cross"},
                                                        {"PointLeft", "PointRight"},
                                                        {"PointRight", "PointLeft"}};
  std::string lastMotion;
  float ghostChance = 0;
  float chanceToRespond = 0;
  float chanceToReset = 0;
  bool resetPossible = false;
  Ref<Image> volumeDetector;
  std::string comments;
  bool listenForSound = true;
  Ref<AudioPlayer> squeakAudio;
  float currentTime = 0;
  float updateStep = 5;
  std::vector<float> sampleData = std::vector<float>(SAMPLE_WINDOW);
  float loudness = 0;
  float loudnessCap = 0;
  Ref<SceneObject> noMicrophoneNotice;
  Ref<TextLabel> statusLabel;

  static void Describe(SchemaBuilder<DRPrototype3D>& s);

  void StartCross() { StartRoutine("Cross"); }
  void StartUnCross() { StartRoutine("UnCross"); }
  void StartPointLeft() { StartRoutine("PointLeft"); }
  void StartPointRight() { StartRoutine("PointRight"); }
  void StartPlaySqueak() { StartRoutine("PlaySqueak"); }

  bool SoundAboveThreshold();
  bool RespondOrIgnore();
  const std::string& GetNextMotion();

  Routine Cross() { return Motion(1, -1); }
  Routine UnCross() { return Motion(-1, 1); }
  Routine PointLeft() { return Motion(-1, -1); }
  Routine PointRight() { return Motion(1, 1); }
  Routine PlaySqueak();

  // The capture device in use, or "" when there is no capture.
  const std::string& captureDevice() const { return captureDevice_; }

 protected:
  void OnBeforeFirstFrame() override;
  void OnEachFrame() override;
  void OnDestroyed() override;

 private:
  Routine Motion(float leftSign, float rightSign);
  // Starts the capture when there is none, a device and the microphone permission.
  void TryStartCapture();
  void EndCapture();
  void ShowMicrophoneNotice();
  // Takes in what the capture wrote since the last call.
  void ReadCapture();
  void ShowStatus(const char* text);

  std::string captureDevice_;
  uint64_t captureRead_ = 0;    // capture frames taken in so far
  double windowSquares_ = 0;    // sum of squares of the window being filled
  int windowFill_ = 0;
  float loudestWindow_ = 0;     // RMS of the loudest whole window since the last check
  int squeak_ = 0;              // bumped by each squeak; an older squeak ends when it changes
};

}  // namespace gh
