// VideoSurface: the on-screen display of a VideoPlayer, drawn through the RawImage on its own
// object (the scene puts both on the object; the raw image's rectangle, colour and UV rectangle
// apply as usual).
//
// While the surface is enabled the raw image shows `player`'s picture, followed every frame (a
// player that opens a clip of another size gets a new picture); disabling the surface hides the
// raw image, enabling it shows it again. Without a player, or before its first clip is ready,
// the raw image shows nothing. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/media/VideoPlayer.h"

namespace gh {

class RawImage;

class VideoSurface : public Behaviour {
 public:
  Ref<VideoPlayer> player;

  static void Describe(SchemaBuilder<VideoSurface>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  void OnEachFrame() override;

 private:
  // The raw image on this object, or nullptr (reported once).
  RawImage* Image();
  void Bind(RawImage& image);

  bool missingReported_ = false;
};

}  // namespace gh
