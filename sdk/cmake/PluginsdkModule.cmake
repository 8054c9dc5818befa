# Building a module for the SDK stand-in and testing it through the simulated host, alike in this
# project and for a module built against an installed kit (find_package(pluginsdk)):
#   pluginsdk_add_module(NAME SOURCES source...)
#   pluginsdk_add_trace_test(NAME name MODULE target SCENARIO scenario.json TRACE expected.trace)

# pluginsdk_add_module(NAME SOURCES source...)
# The module NAME (NAME.so, NAME.dll) from SOURCES, which hold its plug-in class, its export record
# and its two entry points (pluginsdk/ModuleEntryPoints.h). pluginsdk::module brings the rest:
# the plug-in base's members compiled in and exported, the SDK, and the flags and link options
# every module needs. Nothing else leaves the module: its symbols are hidden by default.
function(pluginsdk_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 module "" "" "SOURCES")
  if(module_UNPARSED_ARGUMENTS OR NOT module_SOURCES)
    message(FATAL_ERROR "pluginsdk_add_module(${name}): SOURCES needed; unknown: "
                        "${module_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} MODULE ${module_SOURCES})
  target_link_libraries(${name} PRIVATE pluginsdk::module)
  # A host loads NAME.so or NAME.dll, without a lib prefix.
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# pluginsdk_add_trace_test(NAME name MODULE target SCENARIO scenario.json TRACE expected.trace)
# A CTest test: the host (pluginsdk::tallowick-host, under Wine in a Windows cross build) plays
# SCENARIO through the module MODULE and writes its trace, which must be EXPECTED.trace's bytes.
function(pluginsdk_add_trace_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;MODULE;SCENARIO;TRACE" "")
  if(test_UNPARSED_ARGUMENTS OR NOT test_NAME OR NOT test_MODULE OR NOT test_SCENARIO
     OR NOT test_TRACE)
    message(FATAL_ERROR "pluginsdk_add_trace_test: NAME, MODULE, SCENARIO and TRACE needed; "
                        "unknown: ${test_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(scenario ${test_SCENARIO} ABSOLUTE)
  get_filename_component(trace ${test_TRACE} ABSOLUTE)
  get_target_property(emulator pluginsdk::tallowick-host CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  # A Windows program under Wine sees the build machine's root as drive Z:.
  set(root "")
  if(WIN32 AND CMAKE_HOST_UNIX)
    set(root "Z:")
  endif()
  add_test(NAME ${test_NAME}
    COMMAND ${CMAKE_COMMAND} "-DHOST=${emulator};$<TARGET_FILE:pluginsdk::tallowick-host>"
            "-DROOT=${root}" "-DMODULE=$<TARGET_FILE:${test_MODULE}>" "-DSCENARIO=${scenario}"
            "-DEXPECTED=${trace}" "-DTRACE=${CMAKE_CURRENT_BINARY_DIR}/${test_NAME}.trace"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PluginsdkTraceTest.cmake)
endfunction()
