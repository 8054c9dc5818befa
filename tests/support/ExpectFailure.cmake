# A wrong call of the host: it exits with STATUS and its standard error matches PATTERN.
# Registered by tallowick_add_command_test(NAME STATUS s PATTERN p ARGS ...).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Host.cmake)
run_host(host)
if(NOT host_STATUS EQUAL STATUS)
  message(FATAL_ERROR "expected exit status ${STATUS}, got ${host_STATUS}\nstderr: ${host_ERRORS}")
endif()
if(NOT host_ERRORS MATCHES "${PATTERN}")
  message(FATAL_ERROR "stderr does not match '${PATTERN}':\n${host_ERRORS}")
endif()
