# The version of the build machine's nlohmann_json, which the headers come from.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake OPTIONAL
        RESULT_VARIABLE _tallowick_json_version)
if(NOT _tallowick_json_version)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
