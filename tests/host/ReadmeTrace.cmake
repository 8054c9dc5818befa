# The README's trace example is a real trace: the first two fenced blocks under "### The trace",
# a scenario and its trace, must agree byte for byte with what the host writes for that scenario.
# cmake -DHOST=tallowick-host -DREADME=README.md -DWORK=folder-of-this-test's-own -P ...
file(READ ${README} readme)
string(FIND "${readme}" "### The trace" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README}: no section \"### The trace\"")
endif()
string(SUBSTRING "${readme}" ${at} -1 section)
# A fenced block: from a line of ``` (with an optional language) to the next line of ```.
string(REGEX MATCH "```json\n([^`]*)```[^`]*```\n([^`]*)```" blocks "${section}")
if(NOT blocks)
  message(FATAL_ERROR "${README}: no ```json block followed by a trace block under \"### The trace\"")
endif()
set(scenario "${CMAKE_MATCH_1}")
set(expected "${CMAKE_MATCH_2}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/readme.json "${scenario}")
execute_process(COMMAND ${HOST} run ${WORK}/readme.json --trace ${WORK}/readme.trace --quiet
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the README's scenario fails (${status}): ${errors}")
endif()
file(READ ${WORK}/readme.trace actual)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/readme-expected.trace "${expected}")
  execute_process(COMMAND diff -u ${WORK}/readme-expected.trace ${WORK}/readme.trace
                  OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "the README's trace example is not what the host writes:\n${diff}")
endif()
