# Builds the web UI into OUT_DIR: `npm ci` when needed, then the UI's own build script.
# Run as: cmake -DUI_DIR=... -DOUT_DIR=... -DSTAMP=... -P build_ui.cmake
include(${CMAKE_CURRENT_LIST_DIR}/npm_ci.cmake)
execute_process(COMMAND ${NPM} run build --silent -- --outDir ${OUT_DIR} --emptyOutDir
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the web UI build failed")
endif()
if(NOT EXISTS ${OUT_DIR}/index.html)
  message(FATAL_ERROR "the web UI build wrote no index.html into ${OUT_DIR}")
endif()
file(TOUCH ${STAMP})
