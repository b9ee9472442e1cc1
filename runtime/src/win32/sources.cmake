# The Windows layer: where the Linux runtime has its own window model (window/, controls/,
# dialogs/), tarnhost.dll uses the system's, and it opens modules with the system's loader.
# The loader itself (loader/), the render-effects panel's pages, parameter maps and the
# resource parsers are the same source on both: the panel and the maps speak to windows through
# small seams or the window calls alone, and the parsers read bytes.
list(APPEND TARNHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SystemText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemModules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spinner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorSwatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomControls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderPanelWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dialogs/RenderPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dialogs/ParamMaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dialogs/ResourceFile.cpp)
