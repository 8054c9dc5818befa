# Runs a scenario through the host and compares its trace with the expected one, byte for byte.
# Set UPDATE_TRACES=1 in the environment to rewrite the expected trace on purpose.
get_filename_component(actual_dir ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${actual_dir})
execute_process(COMMAND ${HOST} run ${SCENARIO} --trace ${ACTUAL}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tallowick-host run ${SCENARIO} failed (${status}): ${errors}")
endif()
if(DEFINED ENV{UPDATE_TRACES})
  file(COPY_FILE ${ACTUAL} ${EXPECTED})
  message(STATUS "updated ${EXPECTED}")
  return()
endif()
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "no expected trace ${EXPECTED}; actual trace in ${ACTUAL}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ACTUAL} ${EXPECTED}
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "trace differs from ${EXPECTED}:\n${diff}")
endif()
