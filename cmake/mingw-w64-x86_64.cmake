# Cross-builds the 64-bit Windows module, SDK and host with Debian's MinGW-w64 (posix threads,
# for std::thread and std::mutex). Usage: cmake --preset mingw. The kit ships it for a module
# built against it (lib/cmake/pluginsdk/, sdk/README.md).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLOWICK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLOWICK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLOWICK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLOWICK_MINGW_TRIPLE}-windres)

# Headers and libraries of the target come from the MinGW sysroot only, and from the folders that
# CMAKE_PREFIX_PATH names (an installed kit for Windows, found there as lib/cmake/pluginsdk);
# programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TALLOWICK_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the Windows programs under Wine: the preset names the emulator
# (CMAKE_CROSSCOMPILING_EMULATOR, cmake/wine-emulator.sh with a Wine prefix in the build folder).
