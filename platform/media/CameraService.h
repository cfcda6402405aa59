// CameraService: the app's camera: which source stands for the device's camera (the program's
// --camera option; the first capture device by default) and the one CameraFeed that every view
// shares.
//
// The program (or a test) makes one after its Runtime and adds it to the runtime's services,
// where the views find it; there is no default one. The feed, once made, lives as long as the
// service (its users may pause it). Main thread only.
#pragma once

#include <memory>

#include "platform/media/CameraFeed.h"
#include "platform/media/CameraSource.h"

namespace gh {

class CameraService {
 public:
  explicit CameraService(CameraSource source = {});
  ~CameraService();
  CameraService(const CameraService&) = delete;
  CameraService& operator=(const CameraService&) = delete;

  const CameraSource& source() const { return source_; }
  // The feed of the default camera: made at the first call, the same one at every later call.
  const std::shared_ptr<CameraFeed>& DefaultFeed();

 private:
  CameraSource source_;
  std::shared_ptr<CameraFeed> feed_;
};

}  // namespace gh
