# A Windows ffmpeg.exe for the converter tests under Wine (never shipped):
# @ffmpeg-installer/win32-x64@4.1.0 from the npm registry, digest-checked,
# extracted once into the dependency cache. Defines TV_TEST_FFMPEG_EXE.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/onnxruntime.cmake)  # the cache and _ort_pack

set(_ff_package @ffmpeg-installer/win32-x64@4.1.0)
set(_ff_sha512 0ebb79bb6bf30e720e35fe191242ad1656efc23eab237931c350a4f5fa6e766b606992070f8b9cb160769426415d1c4981747ed88312b62fb8aed3380b8ad782)
set(_ff_root "${TESSVANE_DEPS_CACHE}/ffmpeg-win32-x64-4.1.0")
if(NOT EXISTS "${_ff_root}/complete.stamp")
  file(LOCK "${TESSVANE_DEPS_CACHE}/ffmpeg-win32-x64.lock" TIMEOUT 1800)
  if(NOT EXISTS "${_ff_root}/complete.stamp")
    set(work "${_ff_root}.work")
    file(REMOVE_RECURSE "${work}" "${_ff_root}")
    file(MAKE_DIRECTORY "${work}" "${_ff_root}")
    _ort_pack(${_ff_package} ${_ff_sha512} "${work}" ff_tgz)
    execute_process(COMMAND tar xzf "${ff_tgz}" -C "${work}" package/ffmpeg.exe RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "extracting ffmpeg.exe failed")
    endif()
    file(COPY "${work}/package/ffmpeg.exe" DESTINATION "${_ff_root}")
    file(REMOVE_RECURSE "${work}")
    file(WRITE "${_ff_root}/complete.stamp" "${_ff_package}\n")
  endif()
  file(LOCK "${TESSVANE_DEPS_CACHE}/ffmpeg-win32-x64.lock" RELEASE)
endif()
# Cached: the file is included once, and more than one folder of tests uses it.
set(TV_TEST_FFMPEG_EXE "${_ff_root}/ffmpeg.exe" CACHE INTERNAL "the Windows ffmpeg.exe of the tests")
