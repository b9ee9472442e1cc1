list(APPEND TARNHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ResourceFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModalDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderPanelWindows.cpp)
# Also in the Windows layer's list (win32/sources.cmake).
list(APPEND TARNHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RenderPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamMaps.cpp)
