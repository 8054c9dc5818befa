# CLI11, the command line's parser, for the cross build.
include(${CMAKE_CURRENT_LIST_DIR}/../HeaderOnlyPackage.cmake)
tallowick_header_only_package(CLI11 CLI11::CLI11 CLI CLI.hpp libcli11-dev)
