# Script-mode piece: `npm ci` in UI_DIR when the installed packages are missing
# or older than the lock file (a clean clone, or a changed lock). Sets NPM.
# Several build folders and the tests share ui/node_modules; one npm ci at a time.
find_program(NPM npm REQUIRED)
set(lock ${UI_DIR}/package-lock.json)
set(installed ${UI_DIR}/node_modules/.package-lock.json)
file(MAKE_DIRECTORY ${UI_DIR}/../build)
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
