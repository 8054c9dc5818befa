# The host as a test script runs it, for the tests that tallowick_add_command_test registers:
# HOST is its command (the emulator first in a cross build) and the host's arguments follow `--`
# on the script's command line. Scripts run in the source tree.
#
# run_host(PREFIX [ARG...]) runs HOST with these arguments (none given: the ones after `--`) and
# sets PREFIX_STATUS, PREFIX_OUTPUT and PREFIX_ERRORS: its exit status, standard output and
# standard error. MEMORY_LIMIT (kilobytes, POSIX shells only) caps the address space it may use.

# The arguments after `--`.
set(HOST_ARGUMENTS)
set(collect FALSE)
foreach(i RANGE ${CMAKE_ARGC})
  if(collect AND DEFINED CMAKE_ARGV${i})
    list(APPEND HOST_ARGUMENTS "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(collect TRUE)
  endif()
endforeach()
unset(collect)

if(NOT DEFINED HOST)
  message(FATAL_ERROR "HOST is not set: register this test with tallowick_add_command_test")
endif()

macro(run_host prefix)
  if(${ARGC} GREATER 1)
    set(run_host_arguments ${ARGN})
  else()
    set(run_host_arguments ${HOST_ARGUMENTS})
  endif()
  set(run_host_command ${HOST})
  if(MEMORY_LIMIT)
    set(run_host_command sh -c "ulimit -v ${MEMORY_LIMIT} && exec \"$@\"" sh ${HOST})
  endif()
  execute_process(COMMAND ${run_host_command} ${run_host_arguments}
                  RESULT_VARIABLE ${prefix}_STATUS OUTPUT_VARIABLE ${prefix}_OUTPUT
                  ERROR_VARIABLE ${prefix}_ERRORS)
endmacro()
