# Runs a hostile scenario through the host: it must succeed, and its trace must equal the one
# beside it byte for byte (TALLOWICK_UPDATE_EXPECTED=1 rewrites it on purpose).
# Then pictures it: PICTURES=each must write one PNG per frame;
# PICTURES=refused must refuse (a canvas no picture can have) with a clear message, as bad input.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../support/CompareTrace.cmake)

set(pictures ${WORK}/pictures)
if(NOT PICTURES)
  return()
endif()
run_host(pictured run ${SCENARIO} --png ${pictures} --quiet)
set(status ${pictured_STATUS})
set(errors "${pictured_ERRORS}")
if(PICTURES STREQUAL "refused")
  if(NOT status EQUAL 2 OR NOT errors MATCHES "cannot be pictured")
    message(FATAL_ERROR
            "tallowick-host run ${SCENARIO} --png: expected a refusal, got (${status}): ${errors}")
  endif()
else()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tallowick-host run ${SCENARIO} --png failed (${status}): ${errors}")
  endif()
  file(STRINGS ${ACTUAL} frame_lines REGEX "^frame [0-9]+$")
  file(GLOB pngs ${pictures}/frame-*.png)
  list(LENGTH frame_lines frame_count)
  list(LENGTH pngs png_count)
  if(NOT png_count EQUAL frame_count)
    message(FATAL_ERROR "${png_count} pictures for ${frame_count} frames in ${pictures}")
  endif()
endif()
