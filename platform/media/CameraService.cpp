#include "platform/media/CameraService.h"

#include <cassert>

namespace gh {
namespace {

CameraService* current = nullptr;

}  // namespace

CameraService::CameraService(CameraSource source) : source_(std::move(source)) {
  assert(!current && "one CameraService at a time");
  current = this;
}

CameraService::~CameraService() {
  feed_.reset();
  current = nullptr;
}

CameraService& CameraService::Get() {
  assert(current && "no CameraService was made");
  return *current;
}

bool CameraService::Exists() { return current != nullptr; }

const std::shared_ptr<CameraFeed>& CameraService::DefaultFeed() {
  if (!feed_) feed_ = std::make_shared<CameraFeed>(source_);
  return feed_;
}

}  // namespace gh
