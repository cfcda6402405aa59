/*
 * Switches a base video and a one-shot transition clip in step with the generator's on and off
 * events. The state player is loaded one transition ahead: PlayTransition() starts the clip
 * already there, and its end makes StatePlayerEvents() load the opposite one according to the
 * generator's state at that moment. `exitLoaded_` records which clip is loaded and must change
 * together with it.
 */
#include "tools/wordgen/OvilusAnimationHandler.h"

#include <filesystem>

#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"

namespace gh {

void OvilusAnimationHandler::Describe(SchemaBuilder<OvilusAnimationHandler>& s) {
  s.Field("basePlayer", &OvilusAnimationHandler::basePlayer)
      .Field("baseSurface", &OvilusAnimationHandler::baseSurface)
      .Field("statePlayer", &OvilusAnimationHandler::statePlayer)
      .Field("stateSurface", &OvilusAnimationHandler::stateSurface)
      .Field("introVideoURL", &OvilusAnimationHandler::introVideoURL)
      .Field("exitVideoURL", &OvilusAnimationHandler::exitVideoURL)
      .Field("draftGenerator", &OvilusAnimationHandler::draftGenerator)
      .Operation("StartTurnOnAnimation", &OvilusAnimationHandler::StartTurnOnAnimation)
      .Operation("StartTurnOffAnimation", &OvilusAnimationHandler::StartTurnOffAnimation)
      .Operation("SwapStateVideoURL", &OvilusAnimationHandler::SwapStateVideoURL);
}

void OvilusAnimationHandler::OnBeforeFirstFrame() {
  Show(baseSurface, false);
  // Loading the turning-on clip first agrees with exitLoaded_ starting as false, so the first
  // turn-on finds its clip ready.
  Open(introVideoURL);
  if (statePlayer) {
    statePlayer->events.AddListener(this, [this](VideoPlayer* mp, VideoEventKind kind,
                                                 VideoError error) {
      StatePlayerEvents(mp, kind, error);
    });
  }
  Show(stateSurface, false);
  if (draftGenerator) {
    draftGenerator->OnDeviceTurnOn.AddListener(this, [this] { StartTurnOnAnimation(); });
    draftGenerator->OnDeviceTurnOff.AddListener(this, [this] { StartTurnOffAnimation(); });
  }
}

void OvilusAnimationHandler::StartTurnOnAnimation() {
  if (basePlayer) basePlayer->Play();
  Show(baseSurface, true);
  PlayTransition(false);
}

void OvilusAnimationHandler::StartTurnOffAnimation() {
  if (basePlayer) basePlayer->Stop();
  Show(baseSurface, false);
  PlayTransition(true);
}

void OvilusAnimationHandler::PlayTransition(bool exit) {
  // Only the clip of this very transition: announced again while already on (the device shown
  // again after its description), the device must not play its turning-off clip.
  if (!statePlayer || exitLoaded_ != exit) return;
  statePlayer->Play();
  Show(stateSurface, true);
}

void OvilusAnimationHandler::StatePlayerEvents(VideoPlayer*, VideoEventKind _eventType,
                                               VideoError) {
  if (_eventType != VideoEventKind::FinishedPlaying) return;
  Show(stateSurface, false);
  // Reads isOn at the end of the clip, not at its start: if the device is turned off while the
  // turning-on clip plays, isOn is false here and the turning-on clip is loaded again for the next
  // switch.
  SwapStateVideoURL(draftGenerator && draftGenerator->isOn);
}

void OvilusAnimationHandler::SwapStateVideoURL(bool _isOn) {
  Open(_isOn ? exitVideoURL : introVideoURL);
  // Set here rather than in the caller, so that the flag also stays right when this operation is
  // called directly; PlayTransition() relies on it.
  exitLoaded_ = _isOn;
}

void OvilusAnimationHandler::Open(const std::string& url) {
  if (!statePlayer) return;
  std::string location = url;
  // With a plain name such as "intro" the location becomes the absolute path of video/intro.mp4
  // under generatedRoot; other text goes to the player unchanged.
  if (IsValidAssetName(url)) {
    location = std::filesystem::absolute(Runtime::Get().options().generatedRoot / "video" /
                                         (url + ".mp4"))
                   .string();
  }
  (void)statePlayer->Open(location, false);  // a refused location is the player's Error event
}

void OvilusAnimationHandler::Show(const Ref<VideoSurface>& surface, bool shown) {
  if (surface) surface->SetEnabled(shown);
}

}  // namespace gh
