# Cross-building the Windows x64 program on Linux with MinGW-w64 (posix
# threads, so std::thread works), linked statically, its tests run by Wine.
# TESSVANE_WINDOWS_DEPS: the prefix of the cross-built C libraries
# (scripts/windows-deps.sh prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT TESSVANE_WINDOWS_DEPS AND DEFINED ENV{TESSVANE_WINDOWS_DEPS})
  set(TESSVANE_WINDOWS_DEPS "$ENV{TESSVANE_WINDOWS_DEPS}")
endif()
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSVANE_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${TESSVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Header-only libraries of the build machine (nlohmann-json) are found through
# their package files in /usr; nothing else is taken from there.
set(ENV{PKG_CONFIG_LIBDIR} "${TESSVANE_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)

# No MinGW runtime DLL has to sit beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

find_program(TESSVANE_WINE wine REQUIRED)
# Through a script that keeps Wine's lingering console helpers off CTest's pipes.
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run.sh ${TESSVANE_WINE})
