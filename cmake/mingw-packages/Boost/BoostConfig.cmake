# Boost's header-only libraries (Beast, Asio) for the cross build. The build machine's headers
# serve every target; but its package points at /usr/include, whose C library headers would
# shadow MinGW's. Expose its boost/ folder alone instead.
find_path(TALLOWICK_BOOST_INCLUDE boost/beast.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TALLOWICK_BOOST_INCLUDE)
  set(Boost_FOUND FALSE)
  set(Boost_NOT_FOUND_MESSAGE "boost/beast.hpp not found (apt-get install libboost1.81-dev)")
  return()
endif()
if(NOT TARGET Boost::headers)
  set(_tallowick_boost_dir ${CMAKE_BINARY_DIR}/boost-headers)
  file(MAKE_DIRECTORY ${_tallowick_boost_dir})
  file(CREATE_LINK ${TALLOWICK_BOOST_INCLUDE}/boost ${_tallowick_boost_dir}/boost SYMBOLIC)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_tallowick_boost_dir})
endif()
