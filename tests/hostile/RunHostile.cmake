# Runs a hostile scenario through the host: it must succeed, and its trace must equal the checked
# in one byte for byte. UPDATE_TRACES=1 in the environment rewrites the expected trace on purpose.
get_filename_component(actual_dir ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${actual_dir})
execute_process(COMMAND ${HOST} run ${SCENARIO} --trace ${ACTUAL}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tallowick-host run ${SCENARIO} failed (${status}): ${errors}")
endif()
if(DEFINED ENV{UPDATE_TRACES})
  file(COPY_FILE ${ACTUAL} ${EXPECTED})
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ACTUAL} ${EXPECTED}
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "trace differs from ${EXPECTED}:\n${diff}")
endif()
