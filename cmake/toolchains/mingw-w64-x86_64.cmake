# Cross-compiles the Windows build for x64 (client/ and app/ against the system's WinHTTP) with
# Debian's MinGW-w64 toolchain (package g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
