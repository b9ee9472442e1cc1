# add_tarnwick_plugin(<target> OUTPUT_NAME <file name> EXPORTS <symbol>... [DEF <file.def>]
#                     SOURCES <file>...)
#
# Builds a host plug-in module linked against the host runtime; the module sees the SDK (host/)
# only, not the runtime's own headers. On Linux an ELF shared object with the given file name as
# its name and SONAME, whose dynamic symbol table exports exactly EXPORTS. On Windows a PE DLL
# whose export table is the module definition file DEF (name, exports and their ordinals); the
# system's loader runs its DllMain through the C runtime's start-up, so DllMain is not exported.
# Used by this project (tarnhost_sdk) and installed with find_package(Tarnwick) (Tarnwick::sdk).
if(NOT TARNWICK_SDK_TARGET)
  set(TARNWICK_SDK_TARGET tarnhost_sdk)
endif()
function(add_tarnwick_plugin target)
  cmake_parse_arguments(PLUGIN "" "OUTPUT_NAME;DEF" "EXPORTS;SOURCES" ${ARGN})
  if(WIN32)
    if(NOT PLUGIN_DEF)
      message(FATAL_ERROR "add_tarnwick_plugin(${target}): a Windows module needs its DEF file")
    endif()
    add_library(${target} MODULE ${PLUGIN_SOURCES} ${PLUGIN_DEF})
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${PLUGIN_OUTPUT_NAME})
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
    target_link_libraries(${target} PRIVATE ${TARNWICK_SDK_TARGET})
    return()
  endif()
  add_library(${target} MODULE ${PLUGIN_SOURCES})
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN PLUGIN_EXPORTS "; " exported)
  file(WRITE ${version_script} "{\n  global: ${exported};\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ""
    OUTPUT_NAME ${PLUGIN_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${version_script}"
    "-Wl,-soname,${PLUGIN_OUTPUT_NAME}")
  # Clang's sanitizer runtime lives in the executable, not in a library the module could name,
  # so a sanitized module has undefined symbols by design.
  if(NOT (TARNWICK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  target_link_libraries(${target} PRIVATE ${TARNWICK_SDK_TARGET})
endfunction()
