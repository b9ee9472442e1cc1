# Run by CPack after the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack gives a package that
# holds a shared library in /usr/lib postinst and postrm scripts that call ldconfig; Debian runs
# ldconfig from the library package's trigger instead (libtarnhost.triggers), and the library
# tarnwick-frei0r keeps beside the plug-in is in no folder ldconfig reads; so the scripts go:
# the package is unpacked, they are removed, and it is packed again with root as owner.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^(libtarnhost[0-9]+|tarnwick-frei0r)_")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE unpacked)
  if(NOT unpacked EQUAL 0)
    message(FATAL_ERROR "${deb}: dpkg-deb could not unpack it")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}"
                  RESULT_VARIABLE packed OUTPUT_QUIET)
  file(REMOVE_RECURSE "${tree}")
  if(NOT packed EQUAL 0)
    message(FATAL_ERROR "${deb}: dpkg-deb could not pack it again")
  endif()
endforeach()
