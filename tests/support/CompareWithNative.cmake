# The cross-built host against the native one: given the same arguments, both must exit alike and
# write the same bytes to standard output and error and to the files they name. In the arguments
# {OUT} is a folder of each host's own, whose files are compared after the runs, and {MODULE} the
# module beside each host. Paths are handed over relative to the source tree, so that both hosts
# read, and name, the same text.
# Registered by tallowick_add_command_test(... COMPARE_WITH_NATIVE) (DEFINE NATIVE_BUILD=...
# MODULE=the cross-built module).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Host.cmake)

set(native_host ${NATIVE_BUILD}/bin/tallowick-host)
if(NOT EXISTS ${native_host})
  message(FATAL_ERROR "no native host to compare with: ${native_host} is not built "
                      "(building the cross build builds it: cmake --build --preset mingw)")
endif()
get_filename_component(native_module ${native_host} DIRECTORY)
set(native_module ${native_module}/Tallowick.so)

file(REMOVE_RECURSE ${WORK})
set(cross_host ${HOST})
set(cross_module ${MODULE})
foreach(side IN ITEMS native cross)
  file(MAKE_DIRECTORY ${WORK}/${side})
  file(RELATIVE_PATH out ${CMAKE_CURRENT_SOURCE_DIR} ${WORK}/${side})
  file(RELATIVE_PATH module ${CMAKE_CURRENT_SOURCE_DIR} ${${side}_module})
  set(arguments ${HOST_ARGUMENTS})
  list(TRANSFORM arguments REPLACE "{OUT}" "${out}")
  list(TRANSFORM arguments REPLACE "{MODULE}" "${module}")
  set(HOST ${${side}_host})
  run_host(${side} ${arguments})
endforeach()

# Whether the machine sandboxes a module, and how, is each platform's own (info's last line).
foreach(side IN ITEMS native cross)
  string(REGEX REPLACE "(^|\n)sandbox: [^\n]*\n" "\\1" ${side}_OUTPUT "${${side}_OUTPUT}")
endforeach()

list(JOIN HOST_ARGUMENTS " " call)
set(call "tallowick-host ${call}")
if(NOT cross_STATUS STREQUAL native_STATUS)
  message(FATAL_ERROR "${call}: exit status ${cross_STATUS} here, ${native_STATUS} natively\n"
                      "stderr here: ${cross_ERRORS}\nstderr natively: ${native_ERRORS}")
endif()
if(NOT cross_ERRORS STREQUAL native_ERRORS)
  message(FATAL_ERROR "${call}: the messages differ\nhere:\n${cross_ERRORS}\n"
                      "natively:\n${native_ERRORS}")
endif()
if(NOT cross_OUTPUT STREQUAL native_OUTPUT)
  file(WRITE ${WORK}/native.out "${native_OUTPUT}")
  file(WRITE ${WORK}/cross.out "${cross_OUTPUT}")
  message(FATAL_ERROR "${call}: standard output differs from the native host's: "
                      "${WORK}/cross.out and ${WORK}/native.out")
endif()
# The files written: the same names, the same bytes.
file(GLOB_RECURSE native_files RELATIVE ${WORK}/native ${WORK}/native/*)
file(GLOB_RECURSE cross_files RELATIVE ${WORK}/cross ${WORK}/cross/*)
if(NOT native_files STREQUAL cross_files)
  message(FATAL_ERROR "${call}: wrote ${cross_files} here, ${native_files} natively")
endif()
foreach(name IN LISTS native_files)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/native/${name}
                          ${WORK}/cross/${name} RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${call}: ${WORK}/cross/${name} differs from the native host's")
  endif()
endforeach()
