/*
 * Ties a player and a surface found below the object together through the player's events: the
 * surface is switched off at creation and comes on in the ReadyToPlay handler.
 */
#include "app/MakeVideoPersistent.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"
#include "platform/media/VideoEvent.h"

namespace gh {

void MakeVideoPersistent::OnCreated() {
  backgroundVideo = object()->GetComponentInChildren<VideoPlayer>(true);
  backgroundSurface = object()->GetComponentInChildren<VideoSurface>(true);
  // The error does not stop the setup: with just one of the two present, a lone surface is still
  // hidden and a lone player still starts when ready.
  if (!backgroundVideo || !backgroundSurface) {
    Log::Error("MakeVideoPersistent on " + object()->Path() +
               " needs a VideoPlayer and a VideoSurface among its children");
  }
  // Hidden before the listener is added, so this line cannot undo a ready event that has already
  // shown the surface.
  if (backgroundSurface) backgroundSurface->SetEnabled(false);
  Runtime::Get().scenes().MarkPersistent(*object());
  if (backgroundVideo) {
    backgroundVideo->events.AddListener(
        this, [this](VideoPlayer*, VideoEventKind kind, VideoError) { OnVideoEvent(kind); });
  }
}

void MakeVideoPersistent::OnVideoEvent(VideoEventKind kind) {
  if (kind == VideoEventKind::ReadyToPlay) {
    if (backgroundSurface) backgroundSurface->SetEnabled(true);
    if (backgroundVideo) backgroundVideo->Play();
  }
  Log::Info(std::string("Media Player Event: ") + VideoEventKindName(kind));
}

void MakeVideoPersistent::Describe(SchemaBuilder<MakeVideoPersistent>& s) {
  s.Field("backgroundVideo", &MakeVideoPersistent::backgroundVideo)
      .Field("backgroundSurface", &MakeVideoPersistent::backgroundSurface);
}

}  // namespace gh
