# Where an install puts each part, relative to the install prefix (GNU layout). Included before
# the folders that build the parts, since the tool and the Python module compile in where the
# plug-in is installed.
include(GNUInstallDirs)

# The plug-in module lives in a library folder of its own, named with the major version, so two
# major versions can be installed side by side.
set(TARNWICK_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/tarnwick-${PROJECT_VERSION_MAJOR}")
set(TARNWICK_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Tarnwick")
set(TARNWICK_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/tarnwick")

# Absolute forms, and the install folders as seen from bin/, so an installed tree that is moved
# (or unpacked under another root) still finds its parts.
set(TARNWICK_PLUGIN_INSTALL_FULL_DIR "${CMAKE_INSTALL_PREFIX}/${TARNWICK_PLUGIN_INSTALL_DIR}")
file(RELATIVE_PATH TARNWICK_PLUGIN_DIR_FROM_BIN
     "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${TARNWICK_PLUGIN_INSTALL_FULL_DIR}")
file(RELATIVE_PATH TARNWICK_LIBDIR_FROM_BIN
     "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")

# The run-time search path an installed binary needs to find libtarnhost: none when the
# library folder is one the system searches anyway.
function(tarnwick_install_rpath target from_libdir_relative)
  list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" system_dir)
  if(system_dir EQUAL -1)
    set_property(TARGET ${target} PROPERTY INSTALL_RPATH "$ORIGIN/${from_libdir_relative}")
  else()
    set_property(TARGET ${target} PROPERTY INSTALL_RPATH "")
  endif()
endfunction()
