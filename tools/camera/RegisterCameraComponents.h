// Registers the camera view's component type (CameraView).
#pragma once

namespace gh {

void RegisterCameraComponents();

}  // namespace gh
