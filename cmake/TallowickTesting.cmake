# How the tests run what they test, alike in the native build and in the cross build. A cross
# build's programs run through CMAKE_CROSSCOMPILING_EMULATOR (Wine, cmake/wine-emulator.sh):
# ctest puts it before a target named as a test's command, GoogleTest's discovery before the
# program it lists, and the test scripts before the host, which they get as HOST.

include(GoogleTest)
if(CMAKE_CROSSCOMPILING)
  # Listing a program's tests runs it: under Wine, when ctest starts rather than in every build,
  # and with time for Wine to start its own services first.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  function(gtest_discover_tests target)
    _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
  endfunction()
endif()

# The host as a test script starts it: a list, the emulator first when there is one.
set(TALLOWICK_HOST_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tallowick-host>)

# tallowick_host_script_test(NAME SCRIPT [DEFINE VAR=VALUE...] [ARGS HOST-ARGUMENT...])
# A test that a CMake script runs with tests/support/Host.cmake's run_host: HOST is the host's
# command, WORK a folder of the test's own (emptied first), and the host's arguments follow
# `--`. The script runs in the source tree, so that relative paths read the same everywhere.
function(tallowick_host_script_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 test "" "" "DEFINE;ARGS")
  list(TRANSFORM test_DEFINE PREPEND "-D")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DHOST=${TALLOWICK_HOST_COMMAND}"
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/work/${name} ${test_DEFINE}
            -P ${script} -- ${test_ARGS}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()

# tallowick_wrong_call(NAME STATUS PATTERN HOST-ARGUMENT...)
# A way of calling the host wrongly: it exits with STATUS and its message matches PATTERN. In a
# cross build the Windows host must also say exactly what the native host says.
function(tallowick_wrong_call name status pattern)
  tallowick_host_script_test(cli.${name} ${PROJECT_SOURCE_DIR}/tests/support/ExpectFailure.cmake
    DEFINE STATUS=${status} PATTERN=${pattern} ARGS ${ARGN})
  tallowick_compare_with_native(cli.${name} ${ARGN})
endfunction()

# The native build the cross build's host is compared with (its bin/tallowick-host and
# bin/Tallowick.so); empty for no comparisons.
set(TALLOWICK_NATIVE_BUILD "" CACHE PATH
    "A native build of this tree whose host the cross-built host must agree with")

# tallowick_compare_with_native(NAME HOST-ARGUMENT...)
# In a cross build, the test native.NAME: the native host and this one, given the same
# arguments, exit alike and write the same bytes to standard output and error and to the files
# they name. In the arguments, {OUT} is a folder of each host's own (compared after the run) and
# {MODULE} the module beside each host. Nothing in a native build.
function(tallowick_compare_with_native name)
  if(NOT CMAKE_CROSSCOMPILING OR NOT TALLOWICK_NATIVE_BUILD)
    return()
  endif()
  tallowick_host_script_test(native.${name} ${PROJECT_SOURCE_DIR}/tests/support/CompareWithNative.cmake
    DEFINE NATIVE_BUILD=${TALLOWICK_NATIVE_BUILD} MODULE=$<TARGET_FILE:Tallowick>
    ARGS ${ARGN})
endfunction()
