# Device services: runtime permissions (with their system dialog) and opening the browser.
add_library(gh_device_services
  BrowserLauncher.cpp
  PermissionDialog.cpp
  PermissionService.cpp
)
target_link_libraries(gh_device_services PUBLIC gh_core gh_ui Threads::Threads)
