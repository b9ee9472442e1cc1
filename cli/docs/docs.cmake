# Man pages and shell completions, written at build time by the built tool from its own option
# definitions and from the windowed commands' table (optiondefs/), from which tarnwick-desktop
# builds its parser (tarnwick --write-docs DIR), so they say what --help says; installed with it.
add_library(tarnwick_docs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CommandDocs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Completions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteDocs.cpp)
target_link_libraries(tarnwick_docs PRIVATE CLI11::CLI11 tarnwick_optiondefs)
target_link_libraries(tarnwick PRIVATE tarnwick_docs)

set(TARNWICK_DOCS_DIR ${PROJECT_BINARY_DIR}/docs CACHE INTERNAL "Where the build writes man pages and completions")
add_custom_command(OUTPUT ${TARNWICK_DOCS_DIR}/written
  COMMAND tarnwick --write-docs ${TARNWICK_DOCS_DIR}
  COMMAND ${CMAKE_COMMAND} -DDOCS=${TARNWICK_DOCS_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/GzipManPages.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_DOCS_DIR}/written
  DEPENDS tarnwick ${CMAKE_CURRENT_LIST_DIR}/GzipManPages.cmake
  COMMENT "Writing man pages and shell completions from tarnwick's options")
add_custom_target(tarnwick-docs ALL DEPENDS ${TARNWICK_DOCS_DIR}/written)

# Installed compressed, as man reads them and Debian wants them; the windowed commands' pages go
# with the program that runs them.
install(DIRECTORY ${TARNWICK_DOCS_DIR}/gz/man/ DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT tool)
install(DIRECTORY ${TARNWICK_DOCS_DIR}/gz/man-desktop/ DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT desktop)
install(FILES ${TARNWICK_DOCS_DIR}/completions/tarnwick.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarnwick COMPONENT tool)
install(FILES ${TARNWICK_DOCS_DIR}/completions/_tarnwick
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tool)
install(FILES ${TARNWICK_DOCS_DIR}/completions/tarnwick.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT tool)
