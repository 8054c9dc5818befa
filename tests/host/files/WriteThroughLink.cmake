# A trace and saved settings named through symbolic links made on the build machine: the files the
# links name are replaced, and the links stay links. Under Wine such a link is a plain file to the
# Windows host, which must find where it leads by asking the system for the final path.
# Registered with tallowick_add_command_test(... SCRIPT WriteThroughLink.cmake).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../support/Host.cmake)
set(scenario scenarios/box-switched-off.json)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/files ${WORK}/links ${WORK}/plain)
file(WRITE ${WORK}/files/real.trace "old trace\n")
file(WRITE ${WORK}/files/real.cfg "tlwPosX \"30\"\n")
# Relative links into another folder: the new file must be made where the link leads.
file(CREATE_LINK ../files/real.trace ${WORK}/links/link.trace SYMBOLIC)
file(CREATE_LINK ../files/real.cfg ${WORK}/links/link.cfg SYMBOLIC)

# The same run with no link on the way, its trace on standard output.
file(WRITE ${WORK}/plain/plain.cfg "tlwPosX \"30\"\n")
run_host(plain run ${scenario} --trace - --config ${WORK}/plain/plain.cfg --quiet)
if(NOT plain_STATUS EQUAL 0)
  message(FATAL_ERROR "tallowick-host run ${scenario} failed (${plain_STATUS}): ${plain_ERRORS}")
endif()

file(RELATIVE_PATH links ${CMAKE_CURRENT_SOURCE_DIR} ${WORK}/links)
run_host(run run ${scenario} --trace ${links}/link.trace --config ${links}/link.cfg --quiet)
if(NOT run_STATUS EQUAL 0)
  message(FATAL_ERROR "tallowick-host run ${scenario} through links failed (${run_STATUS}): "
                      "${run_ERRORS}")
endif()

foreach(link link.trace link.cfg)
  if(NOT IS_SYMLINK ${WORK}/links/${link})
    message(FATAL_ERROR "${WORK}/links/${link} was replaced; it is no longer a link")
  endif()
endforeach()
file(READ ${WORK}/files/real.trace trace)
if(NOT trace STREQUAL plain_OUTPUT)
  message(FATAL_ERROR "the trace did not reach the file its link names: ${trace}")
endif()
file(READ ${WORK}/files/real.cfg settings)
file(READ ${WORK}/plain/plain.cfg plain_settings)
if(NOT settings STREQUAL plain_settings OR NOT settings MATCHES "tlwShowStats")
  message(FATAL_ERROR "the saved settings did not reach the file their link names: ${settings}")
endif()
# Nothing else in either folder: no temporary left, no file made at a link's name.
file(GLOB left RELATIVE ${WORK} ${WORK}/files/* ${WORK}/links/*)
list(SORT left)
if(NOT left STREQUAL "files/real.cfg;files/real.trace;links/link.cfg;links/link.trace")
  message(FATAL_ERROR "the folders hold ${left}")
endif()
