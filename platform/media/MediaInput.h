// MediaInput: opening a MediaLocation with FFmpeg's demuxers, the same way for every reader in
// the media layer: only the location's allowed protocols, I/O time-outs for network locations,
// and an abort flag that breaks off blocking I/O (a player closing while a slow server answers).
// Internal to platform/media (it includes FFmpeg's headers). Any thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/core/Result.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaLocation.h"

struct AVInputFormat;

namespace gh {

class MediaInput {
 public:
  // Network reads give up after this long without data.
  static constexpr int NETWORK_TIMEOUT_MICROSECONDS = 10'000'000;

  // Opens `location` and reads its stream information. `abort` must outlive the returned
  // context; setting it makes blocking calls on the context return an error soon.
  // Fails with a reason naming `label`.
  static Result<ffmpeg::FormatPtr> Open(const MediaLocation& location,
                                        const std::atomic<bool>& abort, const std::string& label);

  // Opens a capture device or a generated source through libavdevice (`format` such as
  // "video4linux2" or "lavfi"), with the given device options ("key=value:key=value", may be
  // empty). Fails with a reason naming `label`.
  static Result<ffmpeg::FormatPtr> OpenDevice(const char* format, const std::string& url,
                                              const std::atomic<bool>& abort,
                                              const std::string& label);

  // The decoder for stream `stream` of `format`, opened with up to `threads` threads (0: one).
  static Result<ffmpeg::CodecPtr> OpenDecoder(AVFormatContext& format, int stream, int threads,
                                              const std::string& label);
};

}  // namespace gh
