list(APPEND TARNHOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Loader.cpp)
# Opening modules and finding their exports: the Windows layer has its own
# (win32/SystemModules.cpp).
if(NOT WIN32)
  list(APPEND TARNHOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/DlopenModules.cpp)
endif()
