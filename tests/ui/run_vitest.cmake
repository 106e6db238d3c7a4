# Runs the page's unit tests: `npm ci` first when needed (a clean clone), then Vitest.
# Run as: cmake -DUI_DIR=... -P run_vitest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/npm_ci.cmake)
execute_process(COMMAND ${UI_DIR}/node_modules/.bin/vitest run --reporter=dot
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vitest failed")
endif()
