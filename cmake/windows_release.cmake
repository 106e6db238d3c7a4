# What Windows users get, made by every Windows build (target windows_release):
#   release/<product>/             tessvane.exe stripped, the DLLs it loads and
#                                  the third-party notices; nothing from tests
#   release/tessvane.exe.debug     its debug information (not shipped)
#   release/<product>-<version>-windows-x64.zip   that folder
#   release/<product>-<version>-setup.exe         the NSIS installer
#   release/<product>-<version>-lgpl-sources.zip  the exact source of every
#                                  LGPL library shipped (Debian's source
#                                  packages) and the script that builds it
#                                  from them, offline
# A failed run leaves none of these (the previous run's are removed first).
# Signed with osslsigncode when the maker's certificate is given in the
# environment: TESSVANE_SIGN_PFX (a PKCS#12 file) and
# TESSVANE_SIGN_PASSWORD_FILE (a file holding its password).
# packaging/windows/make-release.sh does the work from a manifest written here.
include_guard(GLOBAL)

find_program(TESSVANE_MAKENSIS makensis REQUIRED)
find_program(TESSVANE_OBJCOPY x86_64-w64-mingw32-objcopy REQUIRED)
find_program(TESSVANE_STRIP x86_64-w64-mingw32-strip REQUIRED)
find_program(TESSVANE_OSSLSIGNCODE osslsigncode)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/config/tessvane.json
             ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh)

# Identity from the build-time configuration.
file(READ ${PROJECT_SOURCE_DIR}/config/tessvane.json _tv_config)
string(JSON TV_RELEASE_PRODUCT GET "${_tv_config}" productName)
string(JSON TV_RELEASE_PUBLISHER GET "${_tv_config}" package author)
# The name users see (Start menu, installed programs, the installer's pages):
# the window's title, so the program is called the same everywhere.
string(JSON TV_RELEASE_DISPLAY_NAME GET "${_tv_config}" windows 0 title)
string(JSON _tv_config_version GET "${_tv_config}" version)
if(NOT _tv_config_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "config/tessvane.json has version ${_tv_config_version}, the project ${PROJECT_VERSION}")
endif()

set(TV_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(TV_RELEASE_ZIP ${TV_RELEASE_DIR}/${TV_RELEASE_PRODUCT}-${PROJECT_VERSION}-windows-x64.zip)
set(TV_RELEASE_SETUP ${TV_RELEASE_DIR}/${TV_RELEASE_PRODUCT}-${PROJECT_VERSION}-setup.exe)
set(TV_RELEASE_LGPL_SOURCES ${TV_RELEASE_PRODUCT}-${PROJECT_VERSION}-lgpl-sources.zip)

# The DLLs the program loads: libmicrohttpd (imported), the web view library
# at start, ONNX Runtime for a conversion, and DirectML, which ONNX Runtime
# loads for the GPU. The
# package's dxcompiler.dll and dxil.dll serve only its WebGPU provider, which
# the program never asks for.
set(_tv_release_dlls ${MICROHTTPD_DLL} ${WEBVIEW_DLL} ${ONNXRUNTIME_ROOT}/win-x64/onnxruntime.dll
    ${ONNXRUNTIME_ROOT}/win-x64/DirectML.dll)

# Licence notices: "title" then its files, for every component shipped or
# linked into tessvane.exe, from the packages they come from.
function(_tv_debian_version out package)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE v RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Debian package ${package} is not installed")
  endif()
  set(${out} "${v}" PARENT_SCOPE)
endfunction()
_tv_debian_version(_tv_json_version nlohmann-json3-dev)
_tv_debian_version(_tv_zlib_version libz-mingw-w64-dev)
_tv_debian_version(_tv_mingw_version mingw-w64-x86-64-dev)
_tv_debian_version(_tv_gcc_version gcc-mingw-w64-x86-64-posix-runtime)
_tv_debian_version(_tv_nsis_version nsis)
# The cross-built libraries' Debian source versions, as windows-deps.sh pins them.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh _tv_sources REGEX "^  [a-z]+=[^ ]+$")
foreach(line IN LISTS _tv_sources)
  string(REGEX MATCH "([a-z]+)=(.+)" _ "${line}")
  set(_tv_source_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(_tv_licenses ${TESSVANE_WINDOWS_DEPS}/licenses)
get_filename_component(_tv_webview_root "${WEBVIEW_DLL}" DIRECTORY)
get_filename_component(_tv_mhd_dll_name "${MICROHTTPD_DLL}" NAME)
# What each licence asks and how the release keeps it, first in the notices.
set(MHD_VERSION ${_tv_source_libmicrohttpd})
set(MHD_DLL ${_tv_mhd_dll_name})
set(LGPL_SOURCES ${TV_RELEASE_LGPL_SOURCES})
set(ORT_VERSION ${ONNXRUNTIME_VERSION})
set(_tv_terms ${CMAKE_BINARY_DIR}/licence-terms.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/licence-terms.txt.in ${_tv_terms} @ONLY)
set(_tv_notices
  "How each licence is kept" ${_tv_terms}
  "ONNX Runtime ${ONNXRUNTIME_VERSION} (onnxruntime.dll)" ${ONNXRUNTIME_ROOT}/LICENSE
  ${ONNXRUNTIME_ROOT}/ThirdPartyNotices.txt
  "DirectML (DirectML.dll, shipped with ONNX Runtime)" ${PROJECT_SOURCE_DIR}/packaging/windows/directml-notice.txt
  "webview library (libwebview.dll)" ${_tv_webview_root}/LICENSE
  "GNU libmicrohttpd (Debian ${_tv_source_libmicrohttpd}, ${_tv_mhd_dll_name})" ${_tv_licenses}/libmicrohttpd-AUTHORS
  ${_tv_licenses}/libmicrohttpd-copyright ${_tv_licenses}/libmicrohttpd-COPYING
  "libcurl (Debian ${_tv_source_curl})" ${_tv_licenses}/curl-COPYING
  "libsodium (Debian ${_tv_source_libsodium})" ${_tv_licenses}/libsodium-LICENSE
  "oneTBB (Debian ${_tv_source_onetbb})" ${_tv_licenses}/onetbb-LICENSE.txt ${_tv_licenses}/onetbb-third-party-programs.txt
  "nlohmann-json (Debian ${_tv_json_version})" /usr/share/doc/nlohmann-json3-dev/copyright
  "zlib (Debian libz-mingw-w64 ${_tv_zlib_version})" /usr/share/doc/libz-mingw-w64-dev/copyright
  "MinGW-w64 runtime and winpthreads (Debian ${_tv_mingw_version})" /usr/share/doc/mingw-w64-x86-64-dev/copyright
  "GCC runtime libraries: libstdc++, libgcc (Debian ${_tv_gcc_version})" /usr/share/doc/gcc-mingw-w64-base/copyright
  "NSIS, the installer and the uninstaller (Debian ${_tv_nsis_version})" /usr/share/doc/nsis/copyright)
# Every title is followed by its files: a title cut in two (a ";" in it is a
# list separator) would leave a title without any.
set(_tv_notice_files)
set(_tv_title "")
foreach(item IN LISTS _tv_notices)
  if(item MATCHES "^/")
    if(NOT EXISTS "${item}")
      message(FATAL_ERROR "licence file ${item} is missing")
    endif()
    list(APPEND _tv_notice_files "${item}")
    set(_tv_title "")
  elseif(NOT _tv_title STREQUAL "")
    message(FATAL_ERROR "the notice \"${_tv_title}\" has no licence files (is a title cut at a \";\"?)")
  else()
    set(_tv_title "${item}")
  endif()
endforeach()
if(NOT _tv_title STREQUAL "")
  message(FATAL_ERROR "the notice \"${_tv_title}\" has no licence files")
endif()

# The manifest: a bash fragment the script sources.
set(_tv_manifest ${CMAKE_BINARY_DIR}/release-manifest.sh)
set(_m "# Written by cmake/windows_release.cmake\n")
string(APPEND _m "product='${TV_RELEASE_PRODUCT}'\ndisplay_name='${TV_RELEASE_DISPLAY_NAME}'\nversion='${PROJECT_VERSION}'\npublisher='${TV_RELEASE_PUBLISHER}'\n")
string(APPEND _m "release_dir='${TV_RELEASE_DIR}'\nicon='${PROJECT_SOURCE_DIR}/icons/icon.ico'\n")
string(APPEND _m "nsi='${PROJECT_SOURCE_DIR}/packaging/windows/tessvane.nsi'\n")
string(APPEND _m "makensis='${TESSVANE_MAKENSIS}'\nobjcopy='${TESSVANE_OBJCOPY}'\nstrip='${TESSVANE_STRIP}'\n")
string(APPEND _m "cmake='${CMAKE_COMMAND}'\n")
string(APPEND _m "dlls=(\n")
foreach(dll IN LISTS _tv_release_dlls)
  string(APPEND _m "  '${dll}'\n")
endforeach()
string(APPEND _m ")\n")
# The DLLs built for the program, signed with it (the others keep their makers' signatures).
get_filename_component(_tv_webview_dll_name "${WEBVIEW_DLL}" NAME)
string(APPEND _m "sign_dlls=('${_tv_mhd_dll_name}' '${_tv_webview_dll_name}')\n")
string(APPEND _m "notices=(\n")
foreach(item IN LISTS _tv_notices)
  string(APPEND _m "  '${item}'\n")
endforeach()
string(APPEND _m ")\n")
# The exact source of the LGPL libraries shipped, and how they were built.
string(APPEND _m "lgpl_sources_zip='${TV_RELEASE_DIR}/${TV_RELEASE_LGPL_SOURCES}'\n")
string(APPEND _m "lgpl_sources=(\n  '${TESSVANE_WINDOWS_DEPS}/sources/libmicrohttpd'\n)\n")
string(APPEND _m "lgpl_build_script='${PROJECT_SOURCE_DIR}/scripts/build-libmicrohttpd.sh'\n")
# The maker's certificate, when given: paths only, never the password.
set(_tv_sign_pfx "$ENV{TESSVANE_SIGN_PFX}")
set(_tv_sign_password_file "$ENV{TESSVANE_SIGN_PASSWORD_FILE}")
if(NOT _tv_sign_pfx STREQUAL "" OR NOT _tv_sign_password_file STREQUAL "")
  if(NOT IS_ABSOLUTE "${_tv_sign_pfx}" OR NOT EXISTS "${_tv_sign_pfx}"
     OR NOT IS_ABSOLUTE "${_tv_sign_password_file}" OR NOT EXISTS "${_tv_sign_password_file}")
    message(FATAL_ERROR "signing needs both TESSVANE_SIGN_PFX (a PKCS#12 file) and "
                        "TESSVANE_SIGN_PASSWORD_FILE (its password in a file), as absolute paths of existing files")
  endif()
  if(NOT TESSVANE_OSSLSIGNCODE)
    message(FATAL_ERROR "signing needs osslsigncode (Debian package osslsigncode)")
  endif()
endif()
string(APPEND _m "osslsigncode='${TESSVANE_OSSLSIGNCODE}'\n")
string(APPEND _m "sign_pfx='${_tv_sign_pfx}'\nsign_password_file='${_tv_sign_password_file}'\n")
file(WRITE ${_tv_manifest}.in "${_m}")
configure_file(${_tv_manifest}.in ${_tv_manifest} COPYONLY)

set(_tv_script ${PROJECT_SOURCE_DIR}/packaging/windows/make-release.sh)
add_custom_command(
  OUTPUT ${TV_RELEASE_DIR}/release.stamp
  COMMAND bash ${_tv_script} all ${_tv_manifest} $<TARGET_FILE:tessvane>
  COMMAND ${CMAKE_COMMAND} -E touch ${TV_RELEASE_DIR}/release.stamp
  DEPENDS tessvane ${_tv_script} ${_tv_manifest} ${PROJECT_SOURCE_DIR}/packaging/windows/tessvane.nsi
          ${PROJECT_SOURCE_DIR}/packaging/windows/version_order.nsh
          ${PROJECT_SOURCE_DIR}/icons/icon.ico ${_tv_release_dlls} ${_tv_notice_files}
          ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh ${PROJECT_SOURCE_DIR}/scripts/build-libmicrohttpd.sh
          ${_tv_sign_pfx}
  BYPRODUCTS ${TV_RELEASE_ZIP} ${TV_RELEASE_SETUP} ${TV_RELEASE_DIR}/${TV_RELEASE_LGPL_SOURCES}
  COMMENT "Making the release folder, ${TV_RELEASE_PRODUCT}-${PROJECT_VERSION}-windows-x64.zip and the installer"
  VERBATIM)
add_custom_target(windows_release ALL DEPENDS ${TV_RELEASE_DIR}/release.stamp)
