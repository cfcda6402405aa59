# cmake --install: the programs under bin/, and under share/ghosthunt what the app reads at run
# time (scenes/, assets/ images, text and fonts, and generated/ with the assets made at build
# time), so the installed program finds them next to itself; a desktop entry and an icon.
include(GNUInstallDirs)

set(GHOSTHUNT_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/ghosthunt")

install(TARGETS ghosthunt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ghosthunt-server)
  install(TARGETS ghosthunt-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The widget gallery is a scene for developing the look; it stays in the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scenes DESTINATION ${GHOSTHUNT_SHARE_DIR}
  FILES_MATCHING PATTERN "*.json" PATTERN "WidgetGallery.json" EXCLUDE)
foreach(folder images text fonts)
  if(EXISTS ${CMAKE_SOURCE_DIR}/assets/${folder})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/${folder} DESTINATION ${GHOSTHUNT_SHARE_DIR}/assets)
  endif()
endforeach()
install(DIRECTORY ${GHOSTHUNT_GENERATED_DIR}/ DESTINATION ${GHOSTHUNT_SHARE_DIR}/generated)

install(FILES ${CMAKE_SOURCE_DIR}/cmake/ghosthunt.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/ghosthunt.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
