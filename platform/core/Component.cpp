/*
 * Records enabled and destroy requests as flags and leaves the resulting work to Lifecycle and
 * Runtime; repeating a request does nothing.
 */
#include "platform/core/Component.h"

#include "platform/core/Lifecycle.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/core/SceneObject.h"

namespace gh {

std::string_view Component::typeName() const { return schema_->name(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Lifecycle::RefreshComponent(*this);
}

bool Component::IsActiveAndEnabled() const {
  // This turns false as soon as Destroy() is called, even while live_ is still set.
  return live_ && !destroyRequested_;
}

void Component::Destroy() {
  if (destroyRequested_) return;
  destroyRequested_ = true;
  if (Runtime::Exists()) Runtime::Get().ScheduleDestroy(*this);
}

}  // namespace gh
