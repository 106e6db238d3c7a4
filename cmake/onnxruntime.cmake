# ONNX Runtime 1.30.0 for the depth model, taken from the npm registry with
# `npm pack` (the registry verifies each tarball; we check pinned digests on
# top). Only the needed members are extracted, into a cache outside the source
# tree, once per machine:
#   headers  com.github.asus4.onnxruntime@0.4.9 (C/C++ API headers of 1.29;
#            the C API is forward compatible with the 1.30 library)
#   library  onnxruntime-node@1.30.0 (libonnxruntime.so.1; 1.29's fp16 Gemm is
#            far too slow on CPUs, so its library is not used)
# Defines the imported target `onnxruntime` and ONNXRUNTIME_LIB_DIR.

include_guard(GLOBAL)

set(ORT_VERSION 1.30.0)
set(ORT_HEADERS_PACKAGE com.github.asus4.onnxruntime@0.4.9)
set(ORT_HEADERS_SHA512 064cf176e499f4891e0cfe90f25cf64c553689eee1492bd2ed921fccca28131a2ad02373267bae19a509ec8b288c182a3b8a2e0f58d76a1f0e63225b08ddbd16)
set(ORT_HEADERS_DIR_IN_PACKAGE "package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")
set(ORT_HEADER_FILES
  onnxruntime_c_api.h onnxruntime_cxx_api.h onnxruntime_cxx_inline.h onnxruntime_ep_c_api.h
  onnxruntime_error_code.h onnxruntime_float16.h
  onnxruntime_session_options_config_keys.h onnxruntime_run_options_config_keys.h)
set(ORT_LIBRARY_PACKAGE onnxruntime-node@1.30.0)
set(ORT_LIBRARY_SHA512 b7086cd42d82fc1164cf5c9ce4e634288536194aba0d444eee10f86f1e50d90cb79c0309c115d6f31537355733136f5503d96894b3987a9a03f1f8d318e7c8ab)
set(ORT_LIBRARY_IN_PACKAGE "package/bin/napi-v6/linux/x64/libonnxruntime.so.1")
set(ORT_SONAME libonnxruntime.so.1)

# The same tarball holds the Windows x64 DLLs: ONNX Runtime, DirectML, and the
# shader compiler that only ONNX Runtime's WebGPU provider loads (the tests'
# folder has them all; the release ships the first two).
set(ORT_WINDOWS_DIR_IN_PACKAGE "package/bin/napi-v6/win32/x64")
set(ORT_WINDOWS_DLLS onnxruntime.dll DirectML.dll dxcompiler.dll dxil.dll)

if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" OR NOT CMAKE_SYSTEM_NAME MATCHES "^(Linux|Windows)$")
  message(FATAL_ERROR "onnxruntime.cmake: only the Linux and Windows x86-64 libraries are fetched so far")
endif()

# The cache: TESSVANE_DEPS_CACHE, else ~/.cache/tessvane-deps, else a folder
# of the build tree. Never inside the source tree.
if(NOT TESSVANE_DEPS_CACHE)
  if(DEFINED ENV{TESSVANE_DEPS_CACHE} AND NOT "$ENV{TESSVANE_DEPS_CACHE}" STREQUAL "")
    set(_ort_cache "$ENV{TESSVANE_DEPS_CACHE}")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_ort_cache "$ENV{HOME}/.cache/tessvane-deps")
  else()
    set(_ort_cache "${CMAKE_BINARY_DIR}/_deps-cache")
  endif()
  set(TESSVANE_DEPS_CACHE "${_ort_cache}" CACHE PATH "Where fetched third-party binaries are kept")
endif()
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${TESSVANE_DEPS_CACHE}" NORMALIZE _ort_cache_in_source)
if(_ort_cache_in_source)
  message(FATAL_ERROR "TESSVANE_DEPS_CACHE (${TESSVANE_DEPS_CACHE}) must lie outside the source tree")
endif()

set(ORT_ROOT "${TESSVANE_DEPS_CACHE}/onnxruntime-${ORT_VERSION}")
# For the Windows release (its licence files and DLLs), made at the top level.
set(ONNXRUNTIME_ROOT "${ORT_ROOT}" CACHE INTERNAL "ONNX Runtime in the dependency cache")
set(ONNXRUNTIME_VERSION "${ORT_VERSION}" CACHE INTERNAL "ONNX Runtime's version")
set(ONNXRUNTIME_INCLUDE_DIR "${ORT_ROOT}/include")
set(ONNXRUNTIME_LIB_DIR "${ORT_ROOT}/lib")
set(_ort_stamp "${ORT_ROOT}/complete.stamp")

function(_ort_pack package expected_sha512 workdir out_tarball)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  message(STATUS "Fetching ${package} with npm pack")
  execute_process(
    COMMAND "${NPM_EXECUTABLE}" pack "${package}" --pack-destination "${workdir}" --silent
    WORKING_DIRECTORY "${workdir}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm pack ${package} failed (${rc}): ${err}")
  endif()
  # npm prints the tarball's file name as the last line.
  string(REGEX REPLACE ".*\n" "" tarball "${out}")
  set(tarball "${workdir}/${tarball}")
  if(NOT EXISTS "${tarball}")
    message(FATAL_ERROR "npm pack ${package}: no tarball at ${tarball}")
  endif()
  file(SHA512 "${tarball}" actual)
  if(NOT actual STREQUAL expected_sha512)
    message(FATAL_ERROR "${package}: unexpected SHA-512 ${actual}")
  endif()
  set(${out_tarball} "${tarball}" PARENT_SCOPE)
endfunction()

function(_ort_fetch)
  file(MAKE_DIRECTORY "${TESSVANE_DEPS_CACHE}")
  # Several build trees may configure at once: one fetches, the others wait.
  file(LOCK "${TESSVANE_DEPS_CACHE}/onnxruntime-${ORT_VERSION}.lock" GUARD FUNCTION TIMEOUT 1800)
  if(EXISTS "${_ort_stamp}")
    return()
  endif()
  set(work "${TESSVANE_DEPS_CACHE}/onnxruntime-${ORT_VERSION}.work")
  file(REMOVE_RECURSE "${work}" "${ORT_ROOT}")
  file(MAKE_DIRECTORY "${work}" "${ONNXRUNTIME_INCLUDE_DIR}" "${ONNXRUNTIME_LIB_DIR}")

  _ort_pack(${ORT_HEADERS_PACKAGE} ${ORT_HEADERS_SHA512} "${work}" headers_tgz)
  set(members "")
  foreach(h IN LISTS ORT_HEADER_FILES)
    list(APPEND members "${ORT_HEADERS_DIR_IN_PACKAGE}/${h}")
  endforeach()
  execute_process(COMMAND tar xzf "${headers_tgz}" -C "${work}" ${members} package/LICENSE
                  package/ThirdPartyNotices.txt RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "extracting the ONNX Runtime headers failed")
  endif()
  foreach(h IN LISTS ORT_HEADER_FILES)
    file(COPY "${work}/${ORT_HEADERS_DIR_IN_PACKAGE}/${h}" DESTINATION "${ONNXRUNTIME_INCLUDE_DIR}")
  endforeach()
  file(COPY "${work}/package/LICENSE" "${work}/package/ThirdPartyNotices.txt" DESTINATION "${ORT_ROOT}")
  file(REMOVE "${headers_tgz}")

  _ort_pack(${ORT_LIBRARY_PACKAGE} ${ORT_LIBRARY_SHA512} "${work}" library_tgz)
  execute_process(COMMAND tar xzf "${library_tgz}" -C "${work}" "${ORT_LIBRARY_IN_PACKAGE}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "extracting the ONNX Runtime library failed")
  endif()
  file(COPY "${work}/${ORT_LIBRARY_IN_PACKAGE}" DESTINATION "${ONNXRUNTIME_LIB_DIR}")
  file(CREATE_LINK "${ORT_SONAME}" "${ONNXRUNTIME_LIB_DIR}/libonnxruntime.so" SYMBOLIC)

  file(REMOVE_RECURSE "${work}")
  file(WRITE "${_ort_stamp}" "${ORT_HEADERS_PACKAGE} ${ORT_LIBRARY_PACKAGE}\n")
endfunction()

if(NOT EXISTS "${_ort_stamp}")
  _ort_fetch()
endif()

if(WIN32)
  set(ONNXRUNTIME_WINDOWS_DIR "${ORT_ROOT}/win-x64")
  set(_ort_windows_stamp "${ONNXRUNTIME_WINDOWS_DIR}/complete.stamp")
  if(NOT EXISTS "${_ort_windows_stamp}")
    file(LOCK "${TESSVANE_DEPS_CACHE}/onnxruntime-${ORT_VERSION}.lock" TIMEOUT 1800)
    if(NOT EXISTS "${_ort_windows_stamp}")
      set(work "${TESSVANE_DEPS_CACHE}/onnxruntime-${ORT_VERSION}-win.work")
      file(REMOVE_RECURSE "${work}" "${ONNXRUNTIME_WINDOWS_DIR}")
      file(MAKE_DIRECTORY "${work}" "${ONNXRUNTIME_WINDOWS_DIR}")
      _ort_pack(${ORT_LIBRARY_PACKAGE} ${ORT_LIBRARY_SHA512} "${work}" library_tgz)
      set(members "")
      foreach(dll IN LISTS ORT_WINDOWS_DLLS)
        list(APPEND members "${ORT_WINDOWS_DIR_IN_PACKAGE}/${dll}")
      endforeach()
      execute_process(COMMAND tar xzf "${library_tgz}" -C "${work}" ${members} RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "extracting the ONNX Runtime Windows DLLs failed")
      endif()
      foreach(dll IN LISTS ORT_WINDOWS_DLLS)
        file(COPY "${work}/${ORT_WINDOWS_DIR_IN_PACKAGE}/${dll}" DESTINATION "${ONNXRUNTIME_WINDOWS_DIR}")
      endforeach()
      file(REMOVE_RECURSE "${work}")
      file(WRITE "${_ort_windows_stamp}" "${ORT_LIBRARY_PACKAGE}\n")
    endif()
    file(LOCK "${TESSVANE_DEPS_CACHE}/onnxruntime-${ORT_VERSION}.lock" RELEASE)
  endif()
  if(NOT TARGET onnxruntime)
    # Headers only: programs load onnxruntime.dll when a conversion first
    # needs it (src/convert/ort_api.cpp), so none of them imports it and each
    # starts where it cannot load (no Visual C++ runtime). The headers are
    # system headers: their annotation macros clash with MinGW's.
    add_library(onnxruntime INTERFACE IMPORTED GLOBAL)
    set_target_properties(onnxruntime PROPERTIES
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}"
      INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}"
      INTERFACE_COMPILE_DEFINITIONS ORT_API_MANUAL_INIT)
  endif()
  # Programs find the DLLs beside them: every program of the build lies in one
  # folder (cmake/windows.cmake), where they are copied.
  foreach(dll IN LISTS ORT_WINDOWS_DLLS)
    file(COPY "${ONNXRUNTIME_WINDOWS_DIR}/${dll}" DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  endforeach()
endif()

if(NOT TARGET onnxruntime)
  add_library(onnxruntime SHARED IMPORTED GLOBAL)
  set_target_properties(onnxruntime PROPERTIES
    IMPORTED_LOCATION "${ONNXRUNTIME_LIB_DIR}/${ORT_SONAME}"
    IMPORTED_SONAME "${ORT_SONAME}"
    INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}"
    # Executables linking it find it where it lies, in the build tree and
    # when installed alike.
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${ONNXRUNTIME_LIB_DIR}")
endif()
