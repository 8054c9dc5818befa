# How the tests are registered: two functions, alike in the native build and in the cross build.
#   tallowick_add_gtest          a GoogleTest program and the tests it lists
#   tallowick_add_command_test   one command run as a test: the host from a CMake script (a wrong
#                                call, a trace, a comparison with the native host), or a program
# A cross build's programs run through CMAKE_CROSSCOMPILING_EMULATOR (Wine, cmake/wine-emulator.sh):
# ctest puts it before a target named as a test's command, GoogleTest's discovery before the
# program it lists, and the test scripts before the host, which they get as HOST.

include(GoogleTest)
# Every test has a time limit, so that a hang fails that test instead of holding the whole run:
# ample for the slowest (a live view's hundreds of changes, under Wine, on a loaded machine).
set(TALLOWICK_TEST_TIMEOUT 600 CACHE STRING "Seconds any one test may run")
if(CMAKE_CROSSCOMPILING)
  # Listing a program's tests runs it: under Wine, when ctest starts rather than in every build.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# tallowick_add_gtest(NAME SOURCES source... [POSIX_SOURCES source...] [LIBRARIES library...]
#                     [DEFINES NAME=VALUE...] [DEPENDS target...])
# The GoogleTest program NAME, linked with GoogleTest's main, the tests' support and LIBRARIES;
# POSIX_SOURCES are left out of the Windows build. Its code knows the build's files by the
# definitions TALLOWICK_MODULE, TALLOWICK_SDK and TALLOWICK_HOST (tallowick_test_paths), which
# are built before it, as are DEPENDS; a path it is given in DEFINES starts with
# ${TALLOWICK_TEST_ROOT}, which Wine needs.
function(tallowick_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" ""
                        "SOURCES;POSIX_SOURCES;LIBRARIES;DEFINES;DEPENDS")
  if(test_UNPARSED_ARGUMENTS OR NOT test_SOURCES)
    message(FATAL_ERROR "tallowick_add_gtest(${name}): SOURCES needed; unknown: "
                        "${test_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${test_SOURCES})
  if(NOT WIN32)
    target_sources(${name} PRIVATE ${test_POSIX_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${test_LIBRARIES} tallowick_test_support
                        tallowick_test_paths GTest::gtest_main tallowick_warnings)
  target_compile_definitions(${name} PRIVATE ${test_DEFINES})
  if(test_DEPENDS)
    add_dependencies(${name} ${test_DEPENDS})
  endif()
  # Under Wine a program takes a while to start, the first one also making the Wine prefix.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${TALLOWICK_TEST_TIMEOUT})
endfunction()

# The native build the cross build's host is compared with (its bin/tallowick-host and
# bin/Tallowick.so, and its fuzz seeds); empty for no comparisons. The cross build builds it
# first (below).
set(TALLOWICK_NATIVE_BUILD "" CACHE PATH
    "A native build of this tree whose host the cross-built host must agree with")

# The host as a test script starts it: a list, the emulator first when there is one.
set(TALLOWICK_HOST_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tallowick-host>)

# tallowick_add_command_test(NAME [STATUS status PATTERN regex] [SCRIPT file] [DEFINE VAR=VALUE...]
#                            [COMPARE_WITH_NATIVE] [PROGRAM program] [FIXTURES_SETUP fixture]
#                            [FIXTURES_REQUIRED fixture...] [ARGS argument...])
# One command as a test, run from the source tree, so that relative paths read the same everywhere.
# - The host by default, started by a CMake script through run_host (tests/support/Host.cmake),
#   which gets HOST (the host's command), WORK (a folder of the test's own), the DEFINEs and,
#   after `--`, ARGS: the host's arguments.
#   - STATUS and PATTERN: a wrong call. The host must exit with STATUS and its standard error
#     match PATTERN (tests/support/ExpectFailure.cmake).
#   - SCRIPT: the script that runs the host and judges what it did.
#   - COMPARE_WITH_NATIVE: in a cross build, also the test native.NAME: the native host and this
#     one, given ARGS, exit alike and write the same bytes to standard output and error and to
#     the files they name (tests/support/CompareWithNative.cmake). In ARGS {OUT} is a folder of
#     each host's own (compared after the run) and {MODULE} the module beside each host. With
#     neither STATUS nor SCRIPT the comparison is the whole test: nothing in a native build.
# - PROGRAM: that program (a target of this build, or a command) run with ARGS, which must exit 0.
function(tallowick_add_command_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "COMPARE_WITH_NATIVE"
                        "STATUS;PATTERN;SCRIPT;PROGRAM;FIXTURES_SETUP"
                        "DEFINE;ARGS;FIXTURES_REQUIRED")
  if(test_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tallowick_add_command_test(${name}): unknown ${test_UNPARSED_ARGUMENTS}")
  endif()
  if(DEFINED test_STATUS)
    if(DEFINED test_SCRIPT OR NOT DEFINED test_PATTERN)
      message(FATAL_ERROR "tallowick_add_command_test(${name}): STATUS goes with PATTERN, "
                          "not with SCRIPT")
    endif()
    set(test_SCRIPT ${PROJECT_SOURCE_DIR}/tests/support/ExpectFailure.cmake)
    list(APPEND test_DEFINE STATUS=${test_STATUS} PATTERN=${test_PATTERN})
  endif()

  set(registered)
  if(DEFINED test_PROGRAM)
    add_test(NAME ${name} COMMAND ${test_PROGRAM} ${test_ARGS}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    list(APPEND registered ${name})
  elseif(DEFINED test_SCRIPT)
    _tallowick_host_script(${name} ${test_SCRIPT} "${test_DEFINE}" "${test_ARGS}")
    list(APPEND registered ${name})
  elseif(NOT test_COMPARE_WITH_NATIVE)
    message(FATAL_ERROR "tallowick_add_command_test(${name}): nothing to run: "
                        "STATUS and PATTERN, SCRIPT, PROGRAM or COMPARE_WITH_NATIVE")
  endif()
  if(test_COMPARE_WITH_NATIVE AND CMAKE_CROSSCOMPILING AND TALLOWICK_NATIVE_BUILD)
    _tallowick_host_script(native.${name} ${PROJECT_SOURCE_DIR}/tests/support/CompareWithNative.cmake
      "NATIVE_BUILD=${TALLOWICK_NATIVE_BUILD};MODULE=$<TARGET_FILE:Tallowick>" "${test_ARGS}")
    list(APPEND registered native.${name})
  endif()
  if(registered)
    set_tests_properties(${registered} PROPERTIES TIMEOUT ${TALLOWICK_TEST_TIMEOUT})
  endif()
  if(registered AND test_FIXTURES_SETUP)
    set_tests_properties(${registered} PROPERTIES FIXTURES_SETUP "${test_FIXTURES_SETUP}")
  endif()
  if(registered AND test_FIXTURES_REQUIRED)
    set_tests_properties(${registered} PROPERTIES FIXTURES_REQUIRED "${test_FIXTURES_REQUIRED}")
  endif()
endfunction()

# The host run by a script: see tallowick_add_command_test.
function(_tallowick_host_script name script defines arguments)
  list(TRANSFORM defines PREPEND "-D")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DHOST=${TALLOWICK_HOST_COMMAND}"
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/work/${name} ${defines}
            -P ${script} -- ${arguments}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()

# The cross build's comparisons need the native build's host, module and fuzz seeds, and every
# build of the cross build brings them up to date first (configuring the native build with the
# ci preset when it has not been), so that `ctest --preset mingw` never finds them missing or
# older than the code they are compared with.
if(CMAKE_CROSSCOMPILING AND TALLOWICK_NATIVE_BUILD)
  add_custom_target(native_build_for_comparison ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DNATIVE_BUILD=${TALLOWICK_NATIVE_BUILD}
            -P ${PROJECT_SOURCE_DIR}/cmake/BuildNative.cmake
    COMMENT "Building the native host, module and fuzz seeds the Windows build is compared with"
    USES_TERMINAL)
endif()
