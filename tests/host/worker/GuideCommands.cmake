# A guide's commands run as they stand: every ```sh block of GUIDE, and the ```text block right
# after it (when there is one) is what it prints: each of its lines must be a line of the output,
# in order, where "..." stands for any text and a number (decimal, or hex after 0x) for any
# number, since offsets and lines move with each build. A block runs in the build of the preset it
# names (build/dev, build/asan, build/mingw, where `wine` is the build's Wine): the build under
# test is the preset KIND's (a ci build is dev's).
#
# The commands run in a folder of their own that looks like the top of the project: each entry of
# the source tree linked in, and build/KIND the build under test, so that what a tool writes in
# the current folder lands there. Each block has at most TIMEOUT seconds.
#
# Defines: GUIDE, SOURCE (the source tree), BUILD (the build under test), KIND (dev, asan or
# mingw), EMULATOR (the Wine launcher and prefix, apart by "|"), WORK, TIMEOUT.
cmake_minimum_required(VERSION 3.25)

file(READ ${GUIDE} guide)
# CMake's lists split at ";" and pair "[" with "]": both are kept as words of their own.
macro(protect variable)
  string(REPLACE ";" "@SEMI@" ${variable} "${${variable}}")
  string(REPLACE "[" "@OPEN@" ${variable} "${${variable}}")
  string(REPLACE "]" "@CLOSE@" ${variable} "${${variable}}")
endmacro()
macro(unprotect variable)
  string(REPLACE "@SEMI@" ";" ${variable} "${${variable}}")
  string(REPLACE "@OPEN@" "[" ${variable} "${${variable}}")
  string(REPLACE "@CLOSE@" "]" ${variable} "${${variable}}")
endmacro()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/build)
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  if(NOT entry STREQUAL "build")
    file(CREATE_LINK ${SOURCE}/${entry} ${WORK}/${entry} SYMBOLIC)
  endif()
endforeach()
file(CREATE_LINK ${BUILD} ${WORK}/build/${KIND} SYMBOLIC)
set(prelude "")
if(KIND STREQUAL "mingw")
  string(REPLACE "|" "\" \"" emulator "${EMULATOR}")
  set(prelude "wine() {\n  \"${emulator}\" \"$@\"\n}\n")
endif()

protect(guide)
string(REPLACE "\n" ";" lines "${guide}")
set(block "")
set(in "")           # the kind of block being read: sh, text, or none
set(command "")      # the last sh block, waiting for its text block
set(ran 0)
set(failures "")

# Runs the sh block (protected text) and checks its output against the expected lines.
function(run_block command expected)
  unprotect(command)
  if(NOT command MATCHES "build/${KIND}/")
    return()
  endif()
  execute_process(COMMAND bash -c "set -o pipefail\n${prelude}${command}"
                  WORKING_DIRECTORY ${WORK} TIMEOUT ${TIMEOUT}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  math(EXPR count "${ran} + 1")
  set(ran ${count} PARENT_SCOPE)
  if(status MATCHES "timeout")
    set(failures "${failures}\n---\n${command}\n  did not end within ${TIMEOUT} s" PARENT_SCOPE)
    return()
  endif()
  protect(output)
  string(REPLACE "\n" ";" outputLines "${output}")
  set(wanted ${expected})
  foreach(line IN LISTS outputLines)
    if(NOT wanted)
      break()
    endif()
    list(GET wanted 0 pattern)
    if(line MATCHES "^${pattern}$")
      list(REMOVE_AT wanted 0)
    endif()
  endforeach()
  if(wanted)
    list(GET wanted 0 missing)
    unprotect(output)
    set(failures "${failures}\n---\n${command}\n  printed no line like\n${missing}\n  but:\n${output}"
        PARENT_SCOPE)
  endif()
endfunction()

# A line of a text block as the pattern that a line of output must match.
function(line_pattern line out)
  string(REGEX REPLACE "0x[0-9a-f]+" "@HEX@" line "${line}")
  string(REGEX REPLACE "[0-9]+" "@NUMBER@" line "${line}")
  string(REPLACE "..." "@ANY@" line "${line}")
  string(REGEX REPLACE "([.^$*+?()|{}\\\\])" "\\\\\\1" line "${line}")
  string(REPLACE "@HEX@" "0x[0-9a-f]+" line "${line}")
  string(REPLACE "@NUMBER@" "[0-9]+" line "${line}")
  string(REPLACE "@ANY@" ".*" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS lines)
  if(in STREQUAL "")
    if(line STREQUAL "```sh")
      if(NOT command STREQUAL "")
        run_block("${command}" "")
      endif()
      set(in sh)
      set(block "")
    elseif(line STREQUAL "```text" AND NOT command STREQUAL "")
      set(in text)
      set(block "")
    elseif(line MATCHES "^```")
      set(in other)
    elseif(NOT line STREQUAL "" AND NOT command STREQUAL "")
      # Prose between a command and the next block: the command shows no output.
      run_block("${command}" "")
      set(command "")
    endif()
  elseif(line STREQUAL "```")
    if(in STREQUAL "sh")
      set(command "${block}")
    elseif(in STREQUAL "text")
      run_block("${command}" "${block}")
      set(command "")
    endif()
    set(in "")
  elseif(in STREQUAL "sh")
    set(block "${block}${line}\n")
  elseif(in STREQUAL "text")
    line_pattern("${line}" pattern)
    list(APPEND block "${pattern}")
  endif()
endforeach()
if(NOT command STREQUAL "")
  run_block("${command}" "")
endif()

if(ran EQUAL 0)
  message(FATAL_ERROR "${GUIDE}: no command of this build's to run")
endif()
if(failures)
  unprotect(failures)
  message(FATAL_ERROR "${GUIDE}: ${failures}")
endif()
message(STATUS "${GUIDE}: ${ran} commands ran as the guide shows them")
