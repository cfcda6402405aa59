// MediaLocation: where a clip is, as the decoder opens it.
//
// A clip is named by an absolute path ("/data/clips/intro.mp4"), a file URL
// ("file:///data/clips/intro%20one.mp4"; host empty or "localhost") or a network URL with one of
// the schemes http, https, rtsp, rtmp, rtmps. Anything else (a relative path, an unknown scheme,
// FFmpeg's own pseudo-protocols such as "concat:", "pipe:", "fd:", "data:" or "subfile:") is
// refused: clip names come from scene files and other outside input, and must not be able to
// make the decoder read or write other things.
//
// `protocols` is the complete list of I/O protocols the decoder may use for this clip, nested
// opens included (a playlist inside a file may not reach the network, a web stream may not reach
// local files). Pure value; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace gh {

struct MediaLocation {
  std::string url;        // what the decoder opens
  std::string protocols;  // comma-separated allow-list
  bool network = false;   // reached over the network (I/O time-outs apply)

  // Fails with a reason naming the text when it is not an absolute path or an allowed URL.
  static Result<MediaLocation> Parse(std::string_view text);
};

}  // namespace gh
