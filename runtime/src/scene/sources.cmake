list(APPEND TARNHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ChunkIO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneRefs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneStore.cpp)
# The files themselves: the Windows layer has its own (win32/SceneFiles.cpp).
if(NOT WIN32)
  list(APPEND TARNHOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/PosixSceneFiles.cpp)
endif()
