# Debian packages with CPack, one per part, from a tree configured for /usr
# (scripts/build-deb.sh):
#   tarnwick          the tool, the plug-in, man pages and completions
#   libtarnhost1      the host runtime library (libtarnhost.so.1), with its shlibs and trigger
#   tarnwick-oiio     the OpenImageIO module, for formats beyond TIFF, PNG, OpenEXR and JPEG
#                     (recommended: the tool works without it and without OpenImageIO)
#   tarnwick-video    the video module (FFmpeg), for video files in and out (recommended)
#   tarnwick-desktop  the windowed commands, configure, about, edit and view (Qt; recommended)
#   tarnwick-dev      the SDK and runtime headers, the CMake package and the pkg-config file
#   python3-tarnwick  the Python module
#   tarnwick-frei0r   the frei0r modules, for ffmpeg, MLT (Kdenlive, Shotcut) and GStreamer
# Each package's library dependencies come from dpkg-shlibdeps; the ones between the packages
# and on Python are declared here. Every package carries /usr/share/doc/<package>/copyright and
# changelog.gz (tarnwick_package_docs, cmake/TarnwickPackageDocs.cmake), and lintian holds them
# to Debian's policy (the test package.lintian).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages are built from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr "
                 "(scripts/build-deb.sh); this one installs to ${CMAKE_INSTALL_PREFIX}")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_CONTACT "Tarnwick maintainers <maintainers@tarnwick.example>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every package's own
# description, and each package's synopsis is the first line of its description below.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libtarnhost tool oiio video colour desktop dev)
if(TARNWICK_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
list(APPEND CPACK_COMPONENTS_ALL frei0r)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packages ship stripped binaries (Debian policy); the build tree keeps its symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtarnhost is ours: a package that links it depends on tarnwick instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarnwick.example")

# The shared library has a package of its own, named for its SONAME, so that a later major
# version can be installed beside it. Its shlibs file tells dpkg-shlibdeps of packages that link
# it which package to depend on (a minor version adds, never removes, so ">=" this version);
# ldconfig runs from its trigger.
set(CPACK_DEBIAN_LIBTARNHOST_PACKAGE_NAME libtarnhost${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBTARNHOST_PACKAGE_SECTION libs)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/libtarnhost.shlibs.in
               ${PROJECT_BINARY_DIR}/packaging/libtarnhost/shlibs @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/libtarnhost.triggers
               ${PROJECT_BINARY_DIR}/packaging/libtarnhost/triggers COPYONLY)
set(CPACK_DEBIAN_LIBTARNHOST_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/libtarnhost/shlibs ${PROJECT_BINARY_DIR}/packaging/libtarnhost/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/DropLdconfigScripts.cmake)
set(CPACK_DEBIAN_LIBTARNHOST_DESCRIPTION "Tarnwick host runtime library
The library that implements the host SDK the Tarnwick plug-in is built
against: loading plug-in modules, bitmaps, the filter host, parameter blocks,
scenes and the dialogs' window model. tarnwick and other hosts link it.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tarnwick)
set(CPACK_COMPONENT_TOOL_DEPENDS libtarnhost)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "Key-colour keying and compositing of image files and sequences
tarnwick keys and composites image files and frame sequences (TIFF, PNG,
OpenEXR, JPEG) with the Tarnwick plug-in's image filter and render effect,
through the host runtime libtarnhost.")
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "tarnwick-oiio, tarnwick-video, tarnwick-colour, tarnwick-desktop")

set(CPACK_DEBIAN_OIIO_PACKAGE_NAME tarnwick-oiio)
set(CPACK_COMPONENT_OIIO_DEPENDS tool)
set(CPACK_DEBIAN_OIIO_DESCRIPTION "More image formats for tarnwick, through OpenImageIO
The module tarnwick loads for image formats other than TIFF, PNG, OpenEXR
and JPEG.")

set(CPACK_DEBIAN_VIDEO_PACKAGE_NAME tarnwick-video)
set(CPACK_COMPONENT_VIDEO_DEPENDS tool)
set(CPACK_DEBIAN_VIDEO_DESCRIPTION "Video files for tarnwick, through FFmpeg's libraries
The module tarnwick loads to read and write video files.")

set(CPACK_DEBIAN_COLOUR_PACKAGE_NAME tarnwick-colour)
set(CPACK_COMPONENT_COLOUR_DEPENDS tool)
set(CPACK_DEBIAN_COLOUR_DESCRIPTION "Colour management for tarnwick, through OpenColorIO
The module tarnwick loads for --color-managed, --colorspace and --ocio.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tarnwick-desktop)
set(CPACK_COMPONENT_DESKTOP_DEPENDS tool)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "Windowed commands of tarnwick: dialogs and a keying viewer, with Qt
tarnwick configure, about, edit and view: the plug-in's dialogs and a live
keying viewer.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tarnwick-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS libtarnhost tool)
set(CPACK_DEBIAN_DEV_DESCRIPTION "Tarnwick host runtime and plug-in SDK: development files
Headers of the host SDK and of the runtime's host-side API, the CMake package
(find_package(Tarnwick)) and the pkg-config file, for writing hosts and
plug-ins.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tarnwick)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS tool)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${TARNWICK_PYTHON_DEB_DEPENDS}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Tarnwick's keying on numpy arrays, from Python
The tarnwick module runs the Tarnwick plug-in's filter and render effect on
numpy arrays.")

# The modules in /usr/lib/frei0r-1/, where Debian's frei0r hosts look, and the library they
# share beside the plug-in, which they load from the tarnwick package.
set(CPACK_DEBIAN_FREI0R_PACKAGE_NAME tarnwick-frei0r)
set(CPACK_DEBIAN_FREI0R_PACKAGE_SECTION video)
set(CPACK_COMPONENT_FREI0R_DEPENDS libtarnhost tool)
set(CPACK_DEBIAN_FREI0R_DESCRIPTION "Tarnwick key and composite as frei0r effects for video editors
Two frei0r modules running the Tarnwick plug-in's image filter on video
frames: the filter Tarnwick key keys a colour out to alpha, the mixer
Tarnwick composite lays one input over another wherever it is not the key
colour. ffmpeg, MLT (and so Kdenlive and Shotcut) and GStreamer list them
with their other frei0r effects.")

include(TarnwickPackageDocs)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  tarnwick_package_docs(${component} ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
endforeach()

include(CPack)
