# Runs a scenario through the host and compares its trace, byte for byte, with the expected one
# beside it: NAME.trace for NAME.json. TALLOWICK_UPDATE_EXPECTED=1 in the environment rewrites
# the expected trace on purpose.
# cmake -DHOST=tallowick-host -DSCENARIO=NAME.json -DWORK=folder-of-this-test's-own -P ...
get_filename_component(scenario_dir ${SCENARIO} DIRECTORY)
get_filename_component(scenario_name ${SCENARIO} NAME_WE)
set(EXPECTED ${scenario_dir}/${scenario_name}.trace)
set(ACTUAL ${WORK}/${scenario_name}.trace)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HOST} run ${SCENARIO} --trace ${ACTUAL} --quiet
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tallowick-host run ${SCENARIO} failed (${status}): ${errors}")
endif()
if("$ENV{TALLOWICK_UPDATE_EXPECTED}" STREQUAL "1")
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
