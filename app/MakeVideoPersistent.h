// MakeVideoPersistent: a background video that stays across scene changes.
//
// When created it finds the video player and the display surface among its own object's
// children (inactive ones included), hides the surface, marks its object persistent and
// listens to the player's events: on ReadyToPlay it shows the surface and starts playback;
// every event is then logged as "Media Player Event: " and the event's name. Every copy stays
// (a second copy, made when its scene is loaded again, does not give way to the first). A copy
// without a player or surface logs an error naming its object. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"

namespace gh {

class MakeVideoPersistent : public Behaviour {
 public:
  Ref<VideoPlayer> backgroundVideo;
  Ref<VideoSurface> backgroundSurface;

  static void Describe(SchemaBuilder<MakeVideoPersistent>& s);

 protected:
  void OnCreated() override;

 private:
  void OnVideoEvent(VideoEventKind kind);
};

}  // namespace gh
