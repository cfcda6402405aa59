// CatBall: the cat ball tool, shown as video. Switching it on plays the intro (state) video and
// the base video and starts the background noise; while on it waits a random time, raises an
// entity alert (the alert sound plays and the idle mask is disabled) for maxTimeGhostStays
// seconds, and waits again. Switching it off plays the exit video, stops the base video and
// silences the tool.
//
// The ball is always in sight: baseSurface stays shown, drawn at OFF_SHADE (dark) while the tool
// is off and at full brightness while it is on.
//
// Start-up (before its first frame): listens to both players' events, hides stateSurface, shows
// baseSurface dark, opens
// introVideoURL in statePlayer (not playing) and draws the first times. introVideoURL and
// exitVideoURL are absolute paths or URLs, or plain names of generated clips (see
// GeneratedVideo::Location).
//
// Events: basePlayer's ReadyToPlay plays it (also while the tool is off, dark);
// statePlayer's FinishedPlaying hides stateSurface, loads the next transition
// (SwapStateVideoURL(isOn): the exit video while on, else the intro) and logs
// "OnVideoComplete// State is done, turn off now". Other events and error codes are ignored.
//
// TurnOn(): isOn; PickNewTimes(); plays and shows the state and base videos; enables idleMask;
// plays the noise. TurnOff(): clears isOn; plays and shows the state video; stops the base video
// and darkens it; stops the noise and the alert sound. It leaves alertIsOn and idleMask as they are,
// so a tool switched off during an alert spends its next stay silently in the alert state.
//
// ToolUpdate() (each frame while on) counts one timer: during an alert ghostStayTime, which ends
// the alert when below 0 (strictly); otherwise waitTime, which starts one at 0 or below.
// TurnOffEntityAlert() enables idleMask and draws new times; it does not stop the alert sound.
// PickNewTimes(): waitTime uniform in [minTimeTillGhost, maxTimeTillGhost], ghostStayTime <-
// maxTimeGhostStays (minTimeGhostStays is kept with the scene and not read). Main thread only.
#pragma once

#include <string>

#include "platform/audio/AudioPlayer.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"
#include "platform/ui/ClippingMask.h"
#include "tools/GhostHuntTool.h"

namespace gh {

class CatBall : public GhostHuntTool {
 public:
  static constexpr const char* STATE_DONE_LINE = "OnVideoComplete// State is done, turn off now";

  Ref<VideoPlayer> basePlayer;
  Ref<VideoSurface> baseSurface;
  Ref<VideoPlayer> statePlayer;
  Ref<VideoSurface> stateSurface;
  std::string introVideoURL;
  std::string exitVideoURL;
  Ref<ClippingMask> idleMask;
  Ref<AudioPlayer> catBallAlert;
  Ref<AudioPlayer> catBallBGNoise;
  float maxTimeTillGhost = 0;
  float minTimeTillGhost = 0;
  float waitTime = 0;
  float minTimeGhostStays = 0;
  float maxTimeGhostStays = 0;
  float ghostStayTime = 0;
  bool alertIsOn = false;

  static void Describe(SchemaBuilder<CatBall>& s);

  void TurnOn() override;
  void TurnOff() override;
  static constexpr float OFF_SHADE = 0.3f;
  void TurnOnEntityAlert();
  void TurnOffEntityAlert();
  void PickNewTimes();
  void SwapStateVideoURL(bool _isOn);
  void BasePlayerEvents(VideoPlayer* _mp, VideoEventKind _eventType, VideoError _error);
  void StatePlayerEvents(VideoPlayer* _mp, VideoEventKind _eventType, VideoError _error);

 protected:
  void OnBeforeFirstFrame() override;
  void ToolUpdate() override;

 private:
  void OpenInStatePlayer(const std::string& location);
  // Shows the base picture, at full brightness when `lit`, else dark.
  void ShowBall(bool lit);
};

}  // namespace gh
