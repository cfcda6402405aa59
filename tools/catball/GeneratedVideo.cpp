/*
 * Turns the clip name set in the scene into an absolute file path and hands it to the video player
 * on the same object at creation. With an empty clip or no player on the object, nothing is
 * opened.
 */
#include "tools/catball/GeneratedVideo.h"

#include <filesystem>

#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"
#include "platform/media/VideoPlayer.h"

namespace gh {

void GeneratedVideo::Describe(SchemaBuilder<GeneratedVideo>& s) {
  s.Field("clip", &GeneratedVideo::clip).Field("autoPlay", &GeneratedVideo::autoPlay);
}

std::string GeneratedVideo::Location(const std::string& text) {
  if (!IsValidAssetName(text)) return text;
  const auto path = Runtime::Get().options().generatedRoot / "video" / (text + ".mp4");
  return std::filesystem::absolute(path).string();
}

void GeneratedVideo::OnCreated() {
  VideoPlayer* player = object()->GetComponent<VideoPlayer>();
  if (player && !clip.empty()) (void)player->Open(Location(clip), autoPlay);
}

}  // namespace gh
