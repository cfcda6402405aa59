#include "tools/camera/RegisterCameraComponents.h"

#include "platform/core/Schema.h"
#include "tools/camera/CameraView.h"

namespace gh {

void RegisterCameraComponents() { ComponentRegistry::Global().Add<CameraView>("CameraView"); }

}  // namespace gh
