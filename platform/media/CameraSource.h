// CameraSource: what stands for the device's camera.
//
//   ""                   the default camera: the first video capture device, /dev/video0
//   "/dev/videoN"        that capture device (V4L2), at its default resolution
//   "lavfi:GRAPH"        a picture made by FFmpeg's filter graph, e.g. "lavfi:testsrc" or
//                        "lavfi:testsrc=size=320x240:rate=30", paced in real time
//   an absolute path     a video file (or "file://" URL), played on a loop in real time
// Pure value; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "platform/media/MediaLocation.h"

namespace gh {

struct CameraSource {
  enum class Kind { Device, Generated, File };
  Kind kind = Kind::Device;
  std::string device = "/dev/video0";  // Device
  std::string graph;                   // Generated
  MediaLocation file;                  // File

  // Fails with a reason naming the text when it is none of the forms above.
  static Result<CameraSource> Parse(std::string_view text);
  // The text it was parsed from, for messages.
  std::string Describe() const;
};

}  // namespace gh
