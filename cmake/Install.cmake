# cmake --install: the programs under bin/, and under share/ghosthunt what the app reads at run
# time (scenes/, assets/ images, text and fonts, and generated/ with the assets made at build
# time), so the installed program finds them next to itself; a desktop entry, an icon and the
# AppStream metainfo. The server adds its systemd unit and its default options file.
# Two install components, one per package: `app` and `server`.
include(GNUInstallDirs)

set(GHOSTHUNT_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/ghosthunt")
set(GHOSTHUNT_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")

install(TARGETS ghosthunt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
# The widget gallery is a scene for developing the look; it stays in the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scenes DESTINATION ${GHOSTHUNT_SHARE_DIR} COMPONENT app
  FILES_MATCHING PATTERN "*.json" PATTERN "WidgetGallery.json" EXCLUDE)
foreach(folder images text fonts)
  if(EXISTS ${CMAKE_SOURCE_DIR}/assets/${folder})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/${folder}
      DESTINATION ${GHOSTHUNT_SHARE_DIR}/assets COMPONENT app)
  endif()
endforeach()
install(DIRECTORY ${GHOSTHUNT_GENERATED_DIR}/ DESTINATION ${GHOSTHUNT_SHARE_DIR}/generated
  COMPONENT app)
install(FILES ${GHOSTHUNT_PACKAGING_DIR}/ghosthunt.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/ghosthunt.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT app)
install(FILES ${GHOSTHUNT_PACKAGING_DIR}/org.ghosthunt.ghosthunt.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)

# ghosthunt_install_system_file(FILE SYSTEM_DIR RELATIVE_DIR NAME COMPONENT): installs FILE as
# NAME into SYSTEM_DIR (absolute) when the install prefix is /usr (the packages), and under the
# prefix in RELATIVE_DIR otherwise (a trial install into a folder of one's own). Decided when
# installing, as the packages are made with the prefix /usr whatever the build was set up with.
function(ghosthunt_install_system_file file system_dir relative_dir name component)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_dir \"${system_dir}\")
    else()
      set(_dir \"\${CMAKE_INSTALL_PREFIX}/${relative_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${_dir}\" TYPE FILE RENAME \"${name}\" FILES \"${file}\")
    " COMPONENT ${component})
endfunction()

if(TARGET ghosthunt-server)
  install(TARGETS ghosthunt-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # Debian 12 keeps units under /lib, not /usr/lib.
  ghosthunt_install_system_file(${GHOSTHUNT_PACKAGING_DIR}/server/ghosthunt-server.service
    /lib/systemd/system lib/systemd/system ghosthunt-server.service server)
  ghosthunt_install_system_file(${GHOSTHUNT_PACKAGING_DIR}/server/ghosthunt-server.default
    /etc/default etc/default ghosthunt-server server)
endif()
