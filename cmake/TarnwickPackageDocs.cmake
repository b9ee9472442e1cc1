# /usr/share/doc/<package>/copyright and changelog.gz, which Debian wants in every package:
# tarnwick_package_docs(COMPONENT PACKAGE) installs them with that component. The changelog is
# packaging/debian/changelog, compressed at build time without a name or time stamp, so the
# same tree gives the same bytes.
set(TARNWICK_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${TARNWICK_CHANGELOG} tarnwick_changelog_top LIMIT_COUNT 1)
if(NOT tarnwick_changelog_top MATCHES "^tarnwick \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: its first entry is \"${tarnwick_changelog_top}\", not version "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at its top")
endif()
set(TARNWICK_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${TARNWICK_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${TARNWICK_CHANGELOG} > ${TARNWICK_CHANGELOG_GZ}
  DEPENDS ${TARNWICK_CHANGELOG}
  COMMENT "Compressing the packages' changelog")
add_custom_target(tarnwick-changelog ALL DEPENDS ${TARNWICK_CHANGELOG_GZ})

function(tarnwick_package_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${TARNWICK_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
