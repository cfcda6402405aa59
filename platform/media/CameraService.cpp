/*
 * Makes the shared feed at the first DefaultFeed() call and drops its own hold on it when
 * destroyed.
 */
#include "platform/media/CameraService.h"

namespace gh {

CameraService::CameraService(CameraSource source) : source_(std::move(source)) {}

CameraService::~CameraService() {
  feed_.reset();
}

const std::shared_ptr<CameraFeed>& CameraService::DefaultFeed() {
  if (!feed_) feed_ = std::make_shared<CameraFeed>(source_);
  return feed_;
}

}  // namespace gh
