# nlohmann_json for the cross build. The library is header-only, so the build machine's copy
# serves every target; but its package points at /usr/include, whose C library headers would
# shadow MinGW's. Expose its own directory alone instead.
find_path(TALLOWICK_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TALLOWICK_NLOHMANN_JSON_INCLUDE)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp not found (apt-get install nlohmann-json3-dev)")
  return()
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_tallowick_json_dir ${CMAKE_BINARY_DIR}/nlohmann_json-headers)
  file(MAKE_DIRECTORY ${_tallowick_json_dir})
  file(CREATE_LINK ${TALLOWICK_NLOHMANN_JSON_INCLUDE}/nlohmann ${_tallowick_json_dir}/nlohmann
       SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_tallowick_json_dir})
endif()
