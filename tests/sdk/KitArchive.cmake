# The release archive of BUILD, made by its cpack into WORK, listed and checked: the files a
# plug-in developer needs are in it (with WINDOWS, those of the Windows kit), under one top
# folder named with the version and the platform (NAME), and nothing in it names the builder's
# user (owner 0:0 without names in a .tar.gz, no Unix user field in a .zip).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}\n${errors}")
endif()

set(expected
  lib/cmake/pluginsdk/pluginsdk-config.cmake lib/cmake/pluginsdk/pluginsdk-config-version.cmake
  lib/cmake/pluginsdk/pluginsdk-targets.cmake lib/cmake/pluginsdk/PluginsdkModule.cmake
  lib/cmake/pluginsdk/PluginsdkTraceTest.cmake include/pluginsdk/BakkesModPlugin.h
  include/pluginsdk/ModuleEntryPoints.h share/pluginsdk/module/BakkesModPlugin.cpp
  share/pluginsdk/template/CMakeLists.txt share/pluginsdk/template/MyOverlay.cpp
  share/pluginsdk/template/scenario.json share/pluginsdk/template/scenario.trace
  share/pluginsdk/README.md)
if(WINDOWS)
  set(archive ${WORK}/${NAME}.zip)
  list(APPEND expected bin/tallowick-host.exe bin/pluginsdk.dll bin/Tallowick.dll
       lib/pluginsdk.dll.a lib/cmake/pluginsdk/mingw-w64-x86_64.cmake
       lib/cmake/pluginsdk/wine-emulator.sh)
else()
  set(archive ${WORK}/${NAME}.tar.gz)
  list(APPEND expected bin/tallowick-host bin/Tallowick.so lib/libpluginsdk.so)
endif()
if(NOT EXISTS ${archive})
  message(FATAL_ERROR "cpack made no ${archive}:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive} OUTPUT_VARIABLE listing
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
foreach(entry IN LISTS expected)
  if(NOT "${NAME}/${entry}" IN_LIST entries AND NOT "${NAME}/${entry}/" IN_LIST entries)
    message(FATAL_ERROR "${archive} lacks ${NAME}/${entry}; it holds:\n${listing}")
  endif()
endforeach()
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^${NAME}/")
    message(FATAL_ERROR "${archive}: ${entry} is outside its top folder ${NAME}/")
  endif()
endforeach()

if(WINDOWS)
  execute_process(COMMAND python3 -c [[
import sys, zipfile
print("".join(i.filename + "\n" for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.extra))
]] ${archive} OUTPUT_VARIABLE marked COMMAND_ERROR_IS_FATAL ANY)
else()
  execute_process(COMMAND tar -tvzf ${archive} OUTPUT_VARIABLE owners
                  COMMAND_ERROR_IS_FATAL ANY)
  # Owners without names are listed as numbers.
  string(REGEX REPLACE "[^\n]* 0/0 [^\n]*\n" "" marked "${owners}")
endif()
if(NOT marked STREQUAL "" AND NOT marked STREQUAL "\n")
  message(FATAL_ERROR "${archive} names its builder's user in:\n${marked}")
endif()
