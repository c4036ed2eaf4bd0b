# Cross-compiles the Windows build for 32-bit x86 (client/ and app/ against the system's
# WinHTTP) with Debian's MinGW-w64 toolchain (package g++-mingw-w64-i686).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
