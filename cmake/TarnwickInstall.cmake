# What `cmake --install` puts where:
#   bin/tarnwick                                  the command-line tool
#   bin/tarnwick-desktop                          its windowed commands (Qt)
#   lib/libtarnhost.so.<version> (SONAME .so.<major>)  the host runtime, with the .so link
#   lib/tarnwick-<major>/Tarnwick.dlv             the plug-in module
#   lib/tarnwick-<major>/tarnwick-imageio-oiio.so  the OpenImageIO module for formats beyond TIFF/PNG/EXR/JPEG
#   lib/tarnwick-<major>/tarnwick-video.so        the video module (FFmpeg), installed by video/
#   lib/tarnwick-<major>/tarnwick-colour.so       the colour module (OpenColorIO), installed by colour/
#   include/tarnwick/host/, include/tarnwick/tarnhost/  the host SDK and the runtime's API
#   lib/cmake/Tarnwick/                           find_package(Tarnwick)
#   lib/pkgconfig/tarnwick.pc                     pkg-config --cflags --libs tarnwick
# (lib/ is the GNU library folder, lib/<multiarch> under /usr on Debian.)
include(CMakePackageConfigHelpers)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
tarnwick_install_rpath(tarnwick "${TARNWICK_LIBDIR_FROM_BIN}")
# The windowed commands' program (Qt), which tarnwick starts from beside itself.
if(TARGET tarnwick-desktop)
  install(TARGETS tarnwick-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  tarnwick_install_rpath(tarnwick-desktop "${TARNWICK_LIBDIR_FROM_BIN}")
endif()

install(TARGETS tarnhost EXPORT TarnwickTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtarnhost NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${TARNWICK_INCLUDE_INSTALL_DIR} ${TARNWICK_INCLUDE_INSTALL_DIR}/host)

install(TARGETS Tarnwick LIBRARY DESTINATION ${TARNWICK_PLUGIN_INSTALL_DIR} COMPONENT tool)
tarnwick_install_rpath(Tarnwick "..")
# The OpenImageIO module beside the plug-in (imageio/ looks for it there).
install(TARGETS tarnwick-imageio-oiio LIBRARY DESTINATION ${TARNWICK_PLUGIN_INSTALL_DIR} COMPONENT oiio)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${TARNWICK_INCLUDE_INSTALL_DIR}/host
  COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/include/tarnhost/ DESTINATION ${TARNWICK_INCLUDE_INSTALL_DIR}/tarnhost
  COMPONENT dev FILES_MATCHING PATTERN "*.h")

install(EXPORT TarnwickTargets NAMESPACE Tarnwick:: DESTINATION ${TARNWICK_CMAKE_INSTALL_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/TarnwickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/TarnwickConfig.cmake
  INSTALL_DESTINATION ${TARNWICK_CMAKE_INSTALL_DIR}
  PATH_VARS TARNWICK_PLUGIN_INSTALL_DIR TARNWICK_INCLUDE_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/TarnwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/packaging/TarnwickConfig.cmake
  ${PROJECT_BINARY_DIR}/packaging/TarnwickConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TarnwickPlugin.cmake
  DESTINATION ${TARNWICK_CMAKE_INSTALL_DIR} COMPONENT dev)

# The .pc file finds its prefix from its own folder, so a moved or unpacked tree works too.
file(RELATIVE_PATH TARNWICK_PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" TARNWICK_PC_TO_PREFIX "${TARNWICK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tarnwick.pc.in ${PROJECT_BINARY_DIR}/packaging/tarnwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tarnwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
