/*
 * Starts and stops a sound and switches its reverb, recording each switch as a session event and
 * then rewriting the labels. The label texts are worked out from the player and the reverb
 * themselves, not from a stored flag, so ShowState has to run after each change.
 */
#include "tools/portal/Portal.h"

#include "platform/core/RandomSource.h"
#include "platform/record/SessionEvents.h"
#include "platform/ui/UiCodecs.h"

namespace gh {

void Portal::Describe(SchemaBuilder<Portal>& s) {
  s.Field("switchImage", &Portal::switchImage)
      .Field("onSwitchTex", &Portal::onSwitchTex)
      .Field("offSwitchTex", &Portal::offSwitchTex)
      .Field("reverb", &Portal::reverb)
      .Field("portalLabel", &Portal::portalLabel)
      .Field("reverbLabel", &Portal::reverbLabel)
      .Operation("TogglePortal", &Portal::TogglePortal)
      .Operation("ToggleReverb", &Portal::ToggleReverb)
      .Operation("ToggleButtonImage", &Portal::ToggleButtonImage);
}

void Portal::OnBeforeFirstFrame() {
  audioSource = object()->GetComponent<AudioPlayer>();
  ShowState();
}

void Portal::ShowState() {
  const bool open = audioSource && audioSource->IsPlaying();
  const bool echo = reverb && reverb->level() != 0;
  if (portalLabel) portalLabel->SetText(open ? "Portal ON" : "Portal OFF");
  if (reverbLabel) reverbLabel->SetText(echo ? "Reverb ON" : "Reverb OFF");
}

void Portal::TogglePortal() {
  AudioPlayer* player = audioSource.get();
  if (!player) return;
  if (player->IsPlaying()) {
    player->Stop();
    SessionEvents::Record("portal", "portal", {{"on", false}});
  } else {
    // Without a clip the range shrinks to 0..0 and the start position is 0; a 12-second clip
    // starts somewhere from 0 to 12.
    const double length = player->clip() ? player->clip()->lengthSeconds() : 0.0;
    player->SetPosition(Random().Range(0.0f, static_cast<float>(length)));
    player->Play();
    SessionEvents::Record("portal", "portal", {{"on", true}});
  }
  ShowState();
}

void Portal::ToggleReverb() {
  if (!reverb) return;
  // A level of 200 set in the scene counts as on, so the first toggle gives 0 and the next 500.
  reverb->SetLevel(reverb->level() == 0 ? REVERB_ON : 0);
  SessionEvents::Record("portal", "reverb", {{"on", reverb->level() != 0}});
  ShowState();
}

}  // namespace gh
