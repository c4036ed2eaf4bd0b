# The 32-bit x86 cross-build with MinGW-w64's POSIX thread model (the -posix compilers of
# Debian's g++-mingw-w64-i686), for the client's unit tests: see mingw-w64-x86_64-posix.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-i686.cmake)

set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
