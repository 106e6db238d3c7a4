# Runs the page's unit tests: `npm ci` first when the installed packages are
# missing or older than the lock file (a clean clone), then Vitest.
# Run as: cmake -DUI_DIR=... -P run_vitest.cmake
find_program(NPM npm REQUIRED)
set(lock ${UI_DIR}/package-lock.json)
set(installed ${UI_DIR}/node_modules/.package-lock.json)
# Shares the lock of the UI build, which installs into the same node_modules.
file(MAKE_DIRECTORY ${UI_DIR}/../build)
file(LOCK ${UI_DIR}/../build/.ui-npm.lock GUARD PROCESS TIMEOUT 900)
if(NOT EXISTS ${installed} OR ${lock} IS_NEWER_THAN ${installed})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
file(LOCK ${UI_DIR}/../build/.ui-npm.lock RELEASE)
execute_process(COMMAND ${UI_DIR}/node_modules/.bin/vitest run --reporter=dot
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vitest failed")
endif()
