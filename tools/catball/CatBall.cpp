/*
 * Runs the cat ball as two video layers and a pair of countdowns. The state player holds the next
 * transition clip ready, so a switch only has to play it, and the clip's end loads the one for the
 * opposite switch. While the tool is on, ToolUpdate() alternates between waiting and alert, and
 * PickNewTimes() refills both countdowns whenever the tool is switched on or an alert ends.
 */
#include "tools/catball/CatBall.h"

#include "platform/core/Log.h"
#include "platform/core/RandomSource.h"
#include "platform/record/SessionEvents.h"
#include "platform/ui/RawImage.h"
#include "tools/catball/GeneratedVideo.h"

namespace gh {
namespace {

// Lets callers pass references that the scene left unset.
template <class C>
void Enable(const Ref<C>& component, bool enabled) {
  if (component) component->SetEnabled(enabled);
}

}  // namespace

void CatBall::ShowBall(bool lit) {
  Enable(baseSurface, true);
  if (!baseSurface) return;
  if (auto* picture = baseSurface->object()->GetComponent<RawImage>()) {
    const float level = lit ? 1.0f : OFF_SHADE;
    // Red, green and blue get the same level, so the picture darkens without changing hue, and its
    // own alpha is kept: unlit gives 0.3, 0.3, 0.3.
    picture->color = {level, level, level, picture->color.a};
  }
}

void CatBall::Describe(SchemaBuilder<CatBall>& s) {
  s.Field("basePlayer", &CatBall::basePlayer)
      .Field("baseSurface", &CatBall::baseSurface)
      .Field("statePlayer", &CatBall::statePlayer)
      .Field("stateSurface", &CatBall::stateSurface)
      .Field("introVideoURL", &CatBall::introVideoURL)
      .Field("exitVideoURL", &CatBall::exitVideoURL)
      .Field("idleMask", &CatBall::idleMask)
      .Field("catBallAlert", &CatBall::catBallAlert)
      .Field("catBallBGNoise", &CatBall::catBallBGNoise)
      .Field("maxTimeTillGhost", &CatBall::maxTimeTillGhost)
      .Field("minTimeTillGhost", &CatBall::minTimeTillGhost)
      .Field("waitTime", &CatBall::waitTime)
      .Field("minTimeGhostStays", &CatBall::minTimeGhostStays)
      .Field("maxTimeGhostStays", &CatBall::maxTimeGhostStays)
      .Field("ghostStayTime", &CatBall::ghostStayTime)
      .Field("alertIsOn", &CatBall::alertIsOn)
      .Operation("TurnOnEntityAlert", &CatBall::TurnOnEntityAlert);
}

// The intro is opened here so that the first TurnOn() has a clip to play; the state surface stays
// hidden until then.
void CatBall::OnBeforeFirstFrame() {
  if (basePlayer) {
    basePlayer->events.AddListener(this, [this](VideoPlayer* p, VideoEventKind k, VideoError e) {
      BasePlayerEvents(p, k, e);
    });
  }
  ShowBall(false);
  OpenInStatePlayer(introVideoURL);
  if (statePlayer) {
    statePlayer->events.AddListener(this, [this](VideoPlayer* p, VideoEventKind k, VideoError e) {
      StatePlayerEvents(p, k, e);
    });
  }
  Enable(stateSurface, false);
  PickNewTimes();
}

// Sets both countdowns together, so an alert begins with a full stay already in place.
void CatBall::PickNewTimes() {
  waitTime = Random().Range(minTimeTillGhost, maxTimeTillGhost);
  ghostStayTime = maxTimeGhostStays;
}

void CatBall::BasePlayerEvents(VideoPlayer*, VideoEventKind _eventType, VideoError) {
  if (_eventType == VideoEventKind::ReadyToPlay && basePlayer) basePlayer->Play();
}

void CatBall::StatePlayerEvents(VideoPlayer*, VideoEventKind _eventType, VideoError) {
  // Only the end of a clip may hide the surface and load another; reacting to other events would
  // cut off the transition.
  if (_eventType != VideoEventKind::FinishedPlaying) return;
  Enable(stateSurface, false);
  // isOn is read when the clip ends: after the intro it is true, so the exit video is loaded, and
  // after the exit video it is false, so the intro is.
  SwapStateVideoURL(isOn);
  Log::Info(STATE_DONE_LINE);
}

void CatBall::SwapStateVideoURL(bool _isOn) {
  OpenInStatePlayer(_isOn ? exitVideoURL : introVideoURL);
}

void CatBall::OpenInStatePlayer(const std::string& location) {
  // The open result is dropped on purpose, and false keeps the clip from starting until a switch
  // plays it.
  if (statePlayer) (void)statePlayer->Open(GeneratedVideo::Location(location), false);
}

void CatBall::TurnOn() {
  isOn = true;
  PickNewTimes();
  if (statePlayer) statePlayer->Play();
  Enable(stateSurface, true);
  if (basePlayer) basePlayer->Play();
  ShowBall(true);
  Enable(idleMask, true);
  if (catBallBGNoise) catBallBGNoise->Play();
}

void CatBall::TurnOff() {
  isOn = false;
  if (statePlayer) statePlayer->Play();
  Enable(stateSurface, true);
  if (basePlayer) basePlayer->Stop();
  ShowBall(false);
  if (catBallBGNoise) catBallBGNoise->Stop();
  if (catBallAlert) catBallAlert->Stop();
}

// Only one countdown moves per frame. With waitTime at 0.01 and a frame of 0.02 seconds, it
// reaches -0.01 and the alert starts; the overshoot isn't carried into the stay.
void CatBall::ToolUpdate() {
  if (alertIsOn) {
    ghostStayTime -= DeltaTime();
    if (ghostStayTime < 0) TurnOffEntityAlert();
  } else {
    waitTime -= DeltaTime();
    if (waitTime <= 0) TurnOnEntityAlert();
  }
}

// Also callable by name as an operation. It leaves the countdowns alone, so the stay runs from the
// value last drawn.
void CatBall::TurnOnEntityAlert() {
  Enable(idleMask, false);
  alertIsOn = true;
  if (catBallAlert) catBallAlert->Play();
  SessionEvents::Record("catball", "alert", {{"on", true}});
}

void CatBall::TurnOffEntityAlert() {
  Enable(idleMask, true);
  alertIsOn = false;
  // Without new times waitTime would still be at or below 0 after a timed alert, and the next
  // frame would raise another.
  PickNewTimes();
  SessionEvents::Record("catball", "alert", {{"on", false}});
}

}  // namespace gh
