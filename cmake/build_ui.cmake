# Builds the web UI into OUT_DIR: `npm ci` when the installed packages are
# missing or older than the lock file, then the UI's own build script.
# Run as: cmake -DUI_DIR=... -DOUT_DIR=... -DSTAMP=... -P build_ui.cmake
find_program(NPM npm REQUIRED)
set(lock ${UI_DIR}/package-lock.json)
set(installed ${UI_DIR}/node_modules/.package-lock.json)
# Several build folders share ui/node_modules; one npm ci at a time.
file(LOCK ${UI_DIR}/../build/.ui-npm.lock GUARD PROCESS TIMEOUT 900)
if(NOT EXISTS ${installed} OR ${lock} IS_NEWER_THAN ${installed})
  message(STATUS "npm ci in ${UI_DIR}")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
file(LOCK ${UI_DIR}/../build/.ui-npm.lock RELEASE)
execute_process(COMMAND ${NPM} run build --silent -- --outDir ${OUT_DIR} --emptyOutDir
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the web UI build failed")
endif()
if(NOT EXISTS ${OUT_DIR}/index.html)
  message(FATAL_ERROR "the web UI build wrote no index.html into ${OUT_DIR}")
endif()
file(TOUCH ${STAMP})
