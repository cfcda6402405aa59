// CameraFeed: the live picture of the camera, for raw images to show.
//
// Until the first picture arrives the feed is 16 x 16 (black); after that width() and height()
// are the camera's own resolution. This platform's cameras deliver upright, unmirrored pictures:
// rotationAngle() is 0 and verticallyMirrored() false.
//
// Play() starts the feed and Pause() stops it (isPlaying() tells which was called last); a paused
// feed closes the camera at the next frame's input step and keeps showing its last picture, and
// Play() opens it again. The camera itself is opened only while the app holds the camera
// permission ("android.permission.CAMERA", see
// PermissionService): a feed started without it waits, opens the camera in the frame in which
// the permission is granted, and closes it if the permission goes. Pictures are read on a worker
// thread; at the start of each frame (the runtime's input step, before behaviours run) the
// newest one is copied onto picture(). With no camera the feed never delivers a picture and
// stays 16 x 16 (the log says why once).
//
// picture() is replaced by a buffer of the new size when the resolution changes; raw images
// given to ShowIn() are switched to it, so a view set up before the first picture keeps showing
// the feed. Made by CameraService, which keeps one feed for the whole app. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/media/CameraSource.h"
#include "platform/ui/PixelBuffer.h"

namespace gh {

class CameraCapture;
class RawImage;

class CameraFeed {
 public:
  static constexpr int INITIAL_SIZE = 16;

  // Registers with the current Runtime's frame; destroy the feed before that Runtime.
  explicit CameraFeed(CameraSource source);
  ~CameraFeed();
  CameraFeed(const CameraFeed&) = delete;
  CameraFeed& operator=(const CameraFeed&) = delete;

  int width() const { return picture_->width(); }
  int height() const { return picture_->height(); }
  int rotationAngle() const { return 0; }
  bool verticallyMirrored() const { return false; }
  bool isPlaying() const { return playing_; }
  void Play() { playing_ = true; }
  void Pause() { playing_ = false; }

  const std::shared_ptr<PixelBuffer>& picture() const { return picture_; }
  // Shows the feed on `image` from now on (its pixels become picture(), now and after every
  // change of resolution).
  void ShowIn(RawImage& image);
  // Whether the camera is open now (started, permission held).
  bool cameraOpen() const { return capture_ != nullptr; }
  // Pictures copied onto picture() so far.
  uint64_t picturesShown() const { return picturesShown_; }

 private:
  class Hooks;
  void Update();

  const CameraSource source_;
  std::unique_ptr<Hooks> hooks_;
  std::unique_ptr<CameraCapture> capture_;
  std::shared_ptr<PixelBuffer> picture_;
  std::vector<uint8_t> taken_;  // the last picture taken from the capture
  std::vector<Ref<RawImage>> images_;
  bool playing_ = false;
  uint64_t picturesShown_ = 0;
};

}  // namespace gh
