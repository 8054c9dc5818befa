# One scenario played through a module by the host, its trace compared with the expected one
# (pluginsdk_add_trace_test). Gets HOST (the host's command, its emulator first when there is
# one), ROOT (what the host sees before a path of this machine), MODULE, SCENARIO, EXPECTED and
# TRACE (where the trace is written).
list(FILTER HOST EXCLUDE REGEX "^$")
file(REMOVE ${TRACE})
execute_process(
  COMMAND ${HOST} run ${ROOT}${SCENARIO} --module ${ROOT}${MODULE} --trace ${ROOT}${TRACE}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host failed (exit status ${status}) playing ${SCENARIO} through "
                      "${MODULE}:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${TRACE} ${EXPECTED}
                RESULT_VARIABLE differs)
if(differs)
  file(READ ${TRACE} got)
  message(FATAL_ERROR "the trace of ${SCENARIO} (${TRACE}) is not ${EXPECTED}; it is:\n${got}\n"
                      "When the change is meant, the trace above is the new expected one.")
endif()
message(STATUS "${errors}")
