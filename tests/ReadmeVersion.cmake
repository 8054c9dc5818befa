# The version that project() gives the module is the one the README's first lines name and the
# one the changelog's first entry describes: a new version changes all three together.
# Usage: cmake -DROOT=PROJECT_SOURCE_DIR -DVERSION=PROJECT_VERSION -P ReadmeVersion.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${ROOT}/README.md readme_start LIMIT_COUNT 5)
set(readme_version "")
foreach(line IN LISTS readme_start)
  if(line MATCHES "^Version ([0-9][0-9.]*[0-9])\\.")
    set(readme_version ${CMAKE_MATCH_1})
    break()
  endif()
endforeach()

file(STRINGS ${ROOT}/CHANGELOG.md changelog_headings REGEX "^## ")
list(GET changelog_headings 0 first_entry)
string(REGEX REPLACE "^## +([^ ]+).*$" "\\1" changelog_version "${first_entry}")

set(wrong)
if(NOT readme_version STREQUAL VERSION)
  list(APPEND wrong "README.md's first lines name version \"${readme_version}\"")
endif()
if(NOT changelog_version STREQUAL VERSION)
  list(APPEND wrong "CHANGELOG.md's first entry is \"${changelog_version}\"")
endif()
if(wrong)
  list(JOIN wrong "\n  " lines)
  message(FATAL_ERROR "project() says version ${VERSION}, but:\n  ${lines}")
endif()
message(STATUS "version ${VERSION} in project(), the README and the changelog")
