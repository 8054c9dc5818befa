# Brings the native build that the cross build's tests compare with up to date: its host, its
# module and its fuzz seeds. A native build not yet configured is configured with the ci preset
# when it is the preset's own folder (build/ci), as the mingw preset names it.
# Usage: cmake -DSOURCE=<source tree> -DNATIVE_BUILD=<native build folder> -P BuildNative.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS ${NATIVE_BUILD}/CMakeCache.txt)
  get_filename_component(native ${NATIVE_BUILD} REALPATH)
  get_filename_component(preset_folder ${SOURCE}/build/ci REALPATH)
  if(NOT native STREQUAL preset_folder)
    message(FATAL_ERROR "TALLOWICK_NATIVE_BUILD names ${NATIVE_BUILD}, which is not a configured "
                        "build: configure a native build of this tree there, or leave the mingw "
                        "preset's build/ci, which this build configures itself")
  endif()
  message(STATUS "Configuring the native build ${NATIVE_BUILD} (cmake --preset ci)")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ci WORKING_DIRECTORY ${SOURCE}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot configure the native build: cmake --preset ci failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${NATIVE_BUILD}
                        --target tallowick-host Tallowick fuzz_seeds
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot build the native host, module and fuzz seeds in ${NATIVE_BUILD}")
endif()
