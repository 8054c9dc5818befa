# Boost's header-only libraries (Beast, Asio) for the cross build.
include(${CMAKE_CURRENT_LIST_DIR}/../HeaderOnlyPackage.cmake)
tallowick_header_only_package(Boost Boost::headers boost beast.hpp libboost1.81-dev)
