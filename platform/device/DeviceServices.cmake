# Device services: runtime permissions and opening the browser. Their system dialog is drawn
# by platform/dialogs, above the UI.
add_library(gh_device_services
  BrowserLauncher.cpp
  PermissionService.cpp
)
target_link_libraries(gh_device_services PUBLIC gh_core Threads::Threads)
