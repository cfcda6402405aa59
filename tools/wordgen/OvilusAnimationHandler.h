// OvilusAnimationHandler: the word generator's videos: a base picture while the device is on
// and a transition clip when it turns on or off.
//
// Before its first frame: hides baseSurface, opens introVideoURL in statePlayer (not started),
// listens to statePlayer's events, hides stateSurface, and listens to the generator's
// OnDeviceTurnOn (StartTurnOnAnimation) and OnDeviceTurnOff (StartTurnOffAnimation).
//   StartTurnOnAnimation()   plays basePlayer, shows baseSurface, and, when the clip loaded is
//                            the turning-on one, plays statePlayer and shows stateSurface.
//   StartTurnOffAnimation()  stops basePlayer, hides baseSurface, and, when the clip loaded is
//                            the turning-off one, plays statePlayer and shows stateSurface.
// So the device announced again while it is on (shown again after its description card) shows
// its base picture and never the turning-off clip.
//   StatePlayerEvents()      on the end of a play only: hides stateSurface and loads the next
//                            transition with SwapStateVideoURL(draftGenerator.isOn); other
//                            events, errors included, are ignored.
//   SwapStateVideoURL(on)    opens, not started, exitVideoURL when `on`, else introVideoURL.
// So the state player always holds the clip of the next transition; a switch made while a clip
// still plays lets that clip finish, and that switch shows no clip of its own.
// A URL that is a plain clip name (letters, digits, '_' and '-') stands for the clip made at
// build time, <generated>/video/<name>.mp4. Missing references are passed over. Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"
#include "tools/wordgen/DraftGenerator.h"

namespace gh {

class OvilusAnimationHandler : public Behaviour {
 public:
  Ref<VideoPlayer> basePlayer;
  Ref<VideoSurface> baseSurface;
  Ref<VideoPlayer> statePlayer;
  Ref<VideoSurface> stateSurface;
  std::string introVideoURL;
  std::string exitVideoURL;
  Ref<DraftGenerator> draftGenerator;

  static void Describe(SchemaBuilder<OvilusAnimationHandler>& s);

  void StartTurnOnAnimation();
  void StartTurnOffAnimation();
  void StatePlayerEvents(VideoPlayer* _mp, VideoEventKind _eventType, VideoError _error);
  void SwapStateVideoURL(bool _isOn);

 protected:
  void OnBeforeFirstFrame() override;

 private:
  void Open(const std::string& url);
  void PlayTransition(bool exit);
  static void Show(const Ref<VideoSurface>& surface, bool shown);

  bool exitLoaded_ = false;  // the state player holds the turning-off clip
};

}  // namespace gh
