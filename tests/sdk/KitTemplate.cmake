# The kit from an install: BUILD (this project's build) installed into WORK/prefix, the template
# copied out to WORK/template and built there with the two commands of sdk/README.md
# (GENERATOR), then its test run. With WINDOWS, the kit's toolchain file and Wine launcher
# (on WINE_PREFIX) build and run it. Then the installed host plays the template's module in run
# and diff, says nothing of Tallowick's box, and refuses to write over the SDK library it loaded.
cmake_minimum_required(VERSION 3.25)
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}\n${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
file(COPY ${prefix}/share/pluginsdk/template DESTINATION ${WORK})
set(template ${WORK}/template)

set(configure -S ${template} -B ${template}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
set(emulator "")
set(host ${prefix}/bin/tallowick-host)
set(module ${template}/build/MyOverlay.so)
set(root "")
if(WINDOWS)
  set(kit ${prefix}/lib/cmake/pluginsdk)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${kit}/mingw-w64-x86_64.cmake)
  set(emulator ${kit}/wine-emulator.sh ${WINE_PREFIX})
  set(host ${kit}/wine-emulator.sh ${WINE_PREFIX} ${host}.exe)
  set(module ${template}/build/MyOverlay.dll)
  set(root "Z:")
endif()
# The emulator's list is one argument, which a call of run() would split.
execute_process(COMMAND ${CMAKE_COMMAND} ${configure} "-DCMAKE_CROSSCOMPILING_EMULATOR=${emulator}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the template failed (${status}):\n${output}\n${errors}")
endif()
run("building the template" ${CMAKE_COMMAND} --build ${template}/build)
run("the template's test" ${CMAKE_CTEST_COMMAND} --test-dir ${template}/build --output-on-failure)

# What the host says of this module: what it drew, never Tallowick's box.
function(expect_no_box what)
  if("${output}${errors}" MATCHES "[Bb]ox")
    message(FATAL_ERROR "${what} speaks of a box to a module that has none:\n${errors}")
  endif()
endfunction()
run("run" ${host} run ${root}${template}/scenario.json --module ${root}${module})
if(NOT errors MATCHES "the module drew in 2 of 3 frames")
  message(FATAL_ERROR "run did not say what was drawn:\n${errors}")
endif()
expect_no_box("run")
file(WRITE ${WORK}/nothing.json [[{"frames": [{"settings": {"myOverlayShow": 0}}]}]])
run("a run that draws nothing" ${host} run ${root}${WORK}/nothing.json --module ${root}${module})
expect_no_box("a run that draws nothing")
run("diff" ${host} diff ${root}${module} ${root}${module} ${root}${template}/scenario.json)
expect_no_box("diff")

# The installed host knows the SDK library it loaded where it is installed (the prefix's library
# folder; beside the host on Windows), as an input that no output may overwrite.
if(WINDOWS)
  set(sdk ${prefix}/bin/pluginsdk.dll)
else()
  file(GLOB sdk ${prefix}/lib*/libpluginsdk.so)
endif()
file(SHA256 ${sdk} before)
execute_process(
  COMMAND ${host} run ${root}${template}/scenario.json --module ${root}${module} --trace ${root}${sdk}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
file(SHA256 ${sdk} after)
if(NOT status EQUAL 2 OR NOT errors MATCHES "would overwrite the SDK library"
   OR NOT before STREQUAL after)
  message(FATAL_ERROR "a trace over the installed ${sdk} was not refused (${status}):\n${errors}")
endif()
