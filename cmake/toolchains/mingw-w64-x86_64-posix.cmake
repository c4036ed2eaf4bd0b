# The Windows cross-build with MinGW-w64's POSIX thread model (the -posix compilers of Debian's
# g++-mingw-w64-x86-64), whose C++ runtime has std::thread and std::mutex: the client's unit
# tests and their scripted fake need them. The program itself uses neither.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
