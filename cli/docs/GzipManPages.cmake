# Compresses the man pages the tool wrote (DOCS/man*/man1/*.1) into DOCS/gz/, as Debian
# installs them: gzip -9 without a name or time stamp, so the same pages give the same bytes.
# cmake -DDOCS=DIR -P GzipManPages.cmake
file(REMOVE_RECURSE ${DOCS}/gz)
file(GLOB pages RELATIVE ${DOCS} ${DOCS}/man*/man1/*.1)
foreach(page IN LISTS pages)
  get_filename_component(folder ${DOCS}/gz/${page} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND gzip -9n -c ${DOCS}/${page} OUTPUT_FILE ${DOCS}/gz/${page}.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${DOCS}/${page}: gzip could not compress it")
  endif()
endforeach()
