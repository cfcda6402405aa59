# Debian packages (cpack -G DEB, see scripts/package): `ghosthunt`, the app with its data, and
# `ghosthunt-server`, the board server with its systemd unit and default options. Their library
# dependencies come from dpkg-shlibdeps; the metadata lives in packaging/. Packages are written
# into the build folder (or where cpack -B says).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ghosthunt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ghosthunt developers")
set(CPACK_PACKAGE_CONTACT "The ghosthunt developers <packages@ghosthunt.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so the install code sees the prefix /usr (see cmake/Install.cmake).
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app)
if(TARGET ghosthunt-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ghosthunt.org/")
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_DEBIAN_APP_PACKAGE_NAME ghosthunt)
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "fonts-dejavu-core, espeak-ng-data")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_COMPONENT_APP_DESCRIPTION "ghost-hunting tools and a shared story board
A pocket kit of ghost-hunting tools: a spirit box that sweeps the radio
dial, a word generator, dowsing rods, a cat ball, a portal and a camera
view. Hunters share stories and comments on a board kept on this machine
or on a ghosthunt-server shared by many devices.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ghosthunt-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/server/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(GHOSTHUNT_WITH_POSTGRES)
  set(GHOSTHUNT_SERVER_STORAGE "kept in SQLite or PostgreSQL.")
else()
  set(GHOSTHUNT_SERVER_STORAGE "kept in SQLite (this build has no PostgreSQL support).")
endif()
set(CPACK_COMPONENT_SERVER_DESCRIPTION "story board server for ghosthunt
The shared story board of ghosthunt over HTTP: accounts, stories and
comments for many devices,
${GHOSTHUNT_SERVER_STORAGE}
A systemd unit runs it as a user of its own, with its data in
/var/lib/ghosthunt-server.")

# Every package carries the copyright and the changelog Debian asks for.
set(GHOSTHUNT_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${GHOSTHUNT_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n < '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${GHOSTHUNT_CHANGELOG_GZ}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${GHOSTHUNT_CHANGELOG_GZ})
foreach(component app server)
  if(component IN_LIST CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${doc} COMPONENT ${component})
    install(FILES ${GHOSTHUNT_CHANGELOG_GZ} DESTINATION ${doc} COMPONENT ${component})
  endif()
endforeach()

include(CPack)
