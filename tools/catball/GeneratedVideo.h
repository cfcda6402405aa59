// GeneratedVideo: opens one of the clips made at build time in the video player on its own
// object when it is created.
//
// Location(text): a plain clip name (letters, digits, '_' and '-') stands for the generated clip
// <generated>/video/<name>.mp4, as an absolute path; any other text is returned as given (an
// absolute path or a URL, which the player checks). Scenes name generated clips this way, since
// the build folder's place is known only when the program runs. Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Schema.h"

namespace gh {

class GeneratedVideo : public Behaviour {
 public:
  std::string clip;
  bool autoPlay = false;

  static void Describe(SchemaBuilder<GeneratedVideo>& s);
  static std::string Location(const std::string& text);

 protected:
  void OnCreated() override;
};

}  // namespace gh
