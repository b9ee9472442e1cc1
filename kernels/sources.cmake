# The pixel kernels both passes share: plain loops over pixel rows, no host calls.
list(APPEND TARNWICK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KeyKernels.cpp)
