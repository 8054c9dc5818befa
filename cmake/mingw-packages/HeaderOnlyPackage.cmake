# A header-only package of the build machine for the cross build. Its headers serve every
# target; but its own package file points at /usr/include, whose C library headers would shadow
# MinGW's. This exposes the package's folder of headers alone, as TARGET.
# Usage: tallowick_header_only_package(PACKAGE TARGET FOLDER HEADER DEBIAN_PACKAGE)
#   e.g. (CLI11 CLI11::CLI11 CLI CLI.hpp libcli11-dev), from PACKAGE's Config.cmake.
macro(tallowick_header_only_package package target folder header debian_package)
  find_path(TALLOWICK_${package}_INCLUDE ${folder}/${header} PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TALLOWICK_${package}_INCLUDE)
    set(${package}_FOUND FALSE)
    set(${package}_NOT_FOUND_MESSAGE
        "${folder}/${header} not found (apt-get install ${debian_package})")
    return()
  endif()
  if(NOT TARGET ${target})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${package}-headers)
    file(CREATE_LINK ${TALLOWICK_${package}_INCLUDE}/${folder}
         ${CMAKE_BINARY_DIR}/${package}-headers/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
                          INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/${package}-headers)
  endif()
endmacro()
