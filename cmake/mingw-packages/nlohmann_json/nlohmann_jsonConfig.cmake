# nlohmann_json for the cross build.
include(${CMAKE_CURRENT_LIST_DIR}/../HeaderOnlyPackage.cmake)
tallowick_header_only_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann json.hpp
                              nlohmann-json3-dev)
