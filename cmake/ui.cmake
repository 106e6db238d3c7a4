# The built web UI in ${CMAKE_BINARY_DIR}/dist, rebuilt when ui/ changes.
# Defines TV_UI_DIST (the folder) and TV_UI_STAMP (an output to depend on).
set(TV_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(TV_UI_DIST ${CMAKE_BINARY_DIR}/dist)
set(TV_UI_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
file(MAKE_DIRECTORY ${PROJECT_SOURCE_DIR}/build)
file(GLOB_RECURSE tv_ui_inputs CONFIGURE_DEPENDS
     ${TV_UI_DIR}/src/* ${TV_UI_DIR}/public/*)
list(APPEND tv_ui_inputs ${TV_UI_DIR}/index.html ${TV_UI_DIR}/package.json
     ${TV_UI_DIR}/package-lock.json ${TV_UI_DIR}/vite.config.ts ${TV_UI_DIR}/tsconfig.json)
list(FILTER tv_ui_inputs EXCLUDE REGEX "/node_modules/")
set(tv_ui_existing)
foreach(f IN LISTS tv_ui_inputs)
  if(EXISTS ${f})
    list(APPEND tv_ui_existing ${f})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${TV_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${TV_UI_DIR} -DOUT_DIR=${TV_UI_DIST} -DSTAMP=${TV_UI_STAMP}
          -P ${PROJECT_SOURCE_DIR}/cmake/build_ui.cmake
  DEPENDS ${tv_ui_existing} ${PROJECT_SOURCE_DIR}/cmake/build_ui.cmake ${PROJECT_SOURCE_DIR}/cmake/npm_ci.cmake
  COMMENT "Building the web UI into ${TV_UI_DIST}"
  VERBATIM USES_TERMINAL)
add_custom_target(tv_ui_dist DEPENDS ${TV_UI_STAMP})
