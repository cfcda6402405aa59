/*
 * Turns the text form of a camera source into a CameraSource and back, testing the prefixes first
 * and taking what is left as a file location.
 */
#include "platform/media/CameraSource.h"

namespace gh {

Result<CameraSource> CameraSource::Parse(std::string_view text) {
  CameraSource source;
  // Empty text keeps the struct's defaults, so Describe() later gives the default device's path.
  if (text.empty()) return source;
  if (text.starts_with("/dev/")) {
    source.device = std::string(text);
    return source;
  }
  if (text.starts_with("lavfi:")) {
    source.kind = Kind::Generated;
    // Skips the six characters of the prefix: "lavfi:testsrc" leaves "testsrc".
    source.graph = std::string(text.substr(6));
    if (source.graph.empty()) return Error{"camera source \"lavfi:\" names no filter graph"};
    return source;
  }
  auto file = MediaLocation::Parse(text);
  // A location that parses but lies on the network is refused as well.
  if (!file.ok() || file->network) {
    return Error{"camera source \"" + std::string(text) +
                 "\" is not a capture device (/dev/videoN), a generated picture (lavfi:GRAPH) "
                 "or a video file (an absolute path)"};
  }
  source.kind = Kind::File;
  source.file = std::move(*file);
  return source;
}

std::string CameraSource::Describe() const {
  switch (kind) {
    case Kind::Device: return device;
    case Kind::Generated: return "lavfi:" + graph;
    case Kind::File: return file.url;
  }
  return {};
}

}  // namespace gh
