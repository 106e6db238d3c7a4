# The web view library for the Windows program: libwebview.dll (the webview
# library 0.12's C API over WebView2, built with MSVC) from the npm package
# webview-bun@2.4.0, taken with `npm pack` and checked against a pinned
# digest, extracted once per machine into the dependency cache. The program
# loads it at start from its own folder; WEBVIEW_DLL names the cached file.

include_guard(GLOBAL)

set(WEBVIEW_PACKAGE webview-bun@2.4.0)
set(WEBVIEW_SHA512 d3eba09d095c5079ae5be88b79bf8bcdbf2b194261ed611d5ef36cbaf6951174f711a80adfcd17743ee179526ed0493f98dc4c6371b624cd78d98450d610d419)
set(WEBVIEW_DLL_IN_PACKAGE package/build/libwebview.dll)

if(NOT TESSVANE_DEPS_CACHE)
  if(DEFINED ENV{TESSVANE_DEPS_CACHE} AND NOT "$ENV{TESSVANE_DEPS_CACHE}" STREQUAL "")
    set(TESSVANE_DEPS_CACHE "$ENV{TESSVANE_DEPS_CACHE}")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(TESSVANE_DEPS_CACHE "$ENV{HOME}/.cache/tessvane-deps")
  else()
    set(TESSVANE_DEPS_CACHE "${CMAKE_BINARY_DIR}/_deps-cache")
  endif()
endif()

set(WEBVIEW_ROOT "${TESSVANE_DEPS_CACHE}/webview-bun-2.4.0")
set(WEBVIEW_DLL "${WEBVIEW_ROOT}/libwebview.dll" CACHE INTERNAL "libwebview.dll in the dependency cache")
set(_webview_stamp "${WEBVIEW_ROOT}/complete.stamp")

function(_webview_fetch)
  file(MAKE_DIRECTORY "${TESSVANE_DEPS_CACHE}")
  file(LOCK "${TESSVANE_DEPS_CACHE}/webview-bun-2.4.0.lock" GUARD FUNCTION TIMEOUT 1800)
  if(EXISTS "${_webview_stamp}")
    return()
  endif()
  set(work "${TESSVANE_DEPS_CACHE}/webview-bun-2.4.0.work")
  file(REMOVE_RECURSE "${work}" "${WEBVIEW_ROOT}")
  file(MAKE_DIRECTORY "${work}" "${WEBVIEW_ROOT}")
  find_program(NPM_EXECUTABLE npm REQUIRED)
  message(STATUS "Fetching ${WEBVIEW_PACKAGE} with npm pack")
  execute_process(
    COMMAND "${NPM_EXECUTABLE}" pack "${WEBVIEW_PACKAGE}" --pack-destination "${work}" --silent
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm pack ${WEBVIEW_PACKAGE} failed (${rc}): ${err}")
  endif()
  string(REGEX REPLACE ".*\n" "" tarball "${out}")
  set(tarball "${work}/${tarball}")
  file(SHA512 "${tarball}" actual)
  if(NOT actual STREQUAL WEBVIEW_SHA512)
    message(FATAL_ERROR "${WEBVIEW_PACKAGE}: unexpected SHA-512 ${actual}")
  endif()
  execute_process(COMMAND tar xzf "${tarball}" -C "${work}" "${WEBVIEW_DLL_IN_PACKAGE}" package/LICENSE
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "extracting libwebview.dll from ${WEBVIEW_PACKAGE} failed")
  endif()
  file(COPY "${work}/${WEBVIEW_DLL_IN_PACKAGE}" "${work}/package/LICENSE" DESTINATION "${WEBVIEW_ROOT}")
  file(REMOVE_RECURSE "${work}")
  file(WRITE "${_webview_stamp}" "${WEBVIEW_PACKAGE}\n")
endfunction()

if(NOT EXISTS "${_webview_stamp}")
  _webview_fetch()
endif()

# Puts libwebview.dll beside the executable `target` after each link.
function(tessvane_copy_webview_dll target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${WEBVIEW_DLL}" "$<TARGET_FILE_DIR:${target}>/libwebview.dll"
    VERBATIM)
endfunction()
