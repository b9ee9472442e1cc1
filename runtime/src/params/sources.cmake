list(APPEND TARNHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Interval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Animatable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/References.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dimensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamBlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamVersions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamUIDesc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpecialFX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RefQueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AbortCallbacks.cpp)
