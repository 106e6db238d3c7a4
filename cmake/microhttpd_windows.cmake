# GNU libmicrohttpd for the Windows programs: a DLL from the cross-built
# libraries (scripts/windows-deps.sh), shipped beside the program so that a
# user can put another build of it in its place (LGPL-2.1). Programs link its
# import library; the DLL is copied beside every program of the build.
#   target microhttpd::microhttpd, MICROHTTPD_DLL (for the release)
include_guard(GLOBAL)

set(_tv_mhd_implib ${TESSVANE_WINDOWS_DEPS}/lib/libmicrohttpd.dll.a)
file(GLOB _tv_mhd_dll ${TESSVANE_WINDOWS_DEPS}/bin/libmicrohttpd-*.dll)
list(LENGTH _tv_mhd_dll _tv_mhd_dlls)
if(NOT EXISTS ${_tv_mhd_implib} OR NOT _tv_mhd_dlls EQUAL 1)
  message(FATAL_ERROR "libmicrohttpd's DLL and import library are missing from ${TESSVANE_WINDOWS_DEPS}: "
                      "run scripts/windows-deps.sh")
endif()
if(EXISTS ${TESSVANE_WINDOWS_DEPS}/lib/libmicrohttpd.a)
  message(FATAL_ERROR "${TESSVANE_WINDOWS_DEPS} holds a static libmicrohttpd: run scripts/windows-deps.sh")
endif()
set(MICROHTTPD_DLL ${_tv_mhd_dll} CACHE INTERNAL "libmicrohttpd's DLL, shipped beside the program")

add_library(microhttpd::microhttpd SHARED IMPORTED GLOBAL)
# MHD_W32DLL: its header declares the functions as imported from a DLL.
set_target_properties(microhttpd::microhttpd PROPERTIES
  IMPORTED_LOCATION ${MICROHTTPD_DLL}
  IMPORTED_IMPLIB ${_tv_mhd_implib}
  INTERFACE_INCLUDE_DIRECTORIES ${TESSVANE_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS MHD_W32DLL
  # Its package file names no system libraries.
  INTERFACE_LINK_LIBRARIES ws2_32)
file(COPY ${MICROHTTPD_DLL} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
