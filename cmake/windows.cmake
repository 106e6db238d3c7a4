# What the Windows build takes from the build machine: the header-only JSON
# library (Debian's header, copied so that /usr/include stays off the cross
# compiler's path) and GoogleTest built from Debian's sources.
include_guard(GLOBAL)

set(_tv_json_include ${CMAKE_BINARY_DIR}/_host_headers/include)
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
endif()
file(COPY /usr/include/nlohmann DESTINATION ${_tv_json_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_tv_json_include})

# Every program in one folder, beside the DLLs it loads (ONNX Runtime's).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Everything is linked statically: take each library's private dependencies too.
set(PKG_CONFIG_ARGN --static)
# ... and their static archives, never a DLL's import library (libz.dll.a
# would make the programs need zlib1.dll).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Subsystems built for Windows so far.
set(TESSVANE_WINDOWS_SUBSYSTEMS src/common src/platform src/state src/server src/discovery src/shell src/shell/updater
  src/convert src/deps src/app/commands src/shell/win32 src/app)

# Test suites built for Windows (folders of tests/).
set(TESSVANE_WINDOWS_TEST_DIRS support common state platform scan server discovery convert commands deps shell_win32
  installer)

# Test lists are read when ctest runs (under Wine, inside the test namespace
# with its wineserver), not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

macro(tessvane_windows_gtest)
  if(NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    # Its own code, not ours: its warnings are not ours to fix.
    foreach(t gtest gtest_main)
      target_compile_options(${t} PRIVATE -w)
      if(NOT TARGET GTest::${t})
        add_library(GTest::${t} ALIAS ${t})
      endif()
    endforeach()
  endif()
endmacro()


# A path of the build machine as Windows programs under Wine see it (drive Z:
# is the root folder).
function(tessvane_wine_path out unix_path)
  set(${out} "Z:${unix_path}" PARENT_SCOPE)
endfunction()
