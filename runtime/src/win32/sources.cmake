# The Windows layer: where the Linux runtime has its own window model (window/, controls/,
# dialogs/, loader/), tarnhost.dll uses the system's. Parameter maps and the resource parsers
# are the same source on both: the maps speak to their page's controls through the window calls
# alone, and the parsers read bytes.
list(APPEND TARNHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SystemText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spinner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorSwatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomControls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dialogs/ParamMaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dialogs/ResourceFile.cpp)
