# Device services: runtime permissions and opening the browser. Their system dialog is drawn
# by platform/dialogs, above the UI.
add_library(gh_device_services
  BrowserLauncher.cpp
  PermissionService.cpp
)
target_link_libraries(gh_device_services PUBLIC gh_core Threads::Threads)

# The desktop's file chooser, through the desktop portal on the session bus (libdbus-1). Built
# without the bus where libdbus-1 is missing: every question then answers "unavailable".
pkg_check_modules(GH_DBUS IMPORTED_TARGET dbus-1)
add_library(gh_file_chooser FileChooser.cpp)
target_link_libraries(gh_file_chooser PUBLIC gh_core Threads::Threads)
if(GH_DBUS_FOUND)
  target_link_libraries(gh_file_chooser PRIVATE PkgConfig::GH_DBUS)
  target_compile_definitions(gh_file_chooser PRIVATE GHOSTHUNT_WITH_DBUS)
endif()
