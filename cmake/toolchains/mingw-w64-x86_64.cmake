# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, for std::thread).
# Libraries are looked up in MinGW's own tree and in the prefix that scripts/windows/build-deps.sh
# fills ($TDS_MINGW_PREFIX, by default /var/cache/tds-mingw/prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{TDS_MINGW_PREFIX})
  set(TDS_MINGW_PREFIX "$ENV{TDS_MINGW_PREFIX}")
else()
  set(TDS_MINGW_PREFIX /var/cache/tds-mingw/prefix)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TDS_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine runs the test programs that CMake or GoogleTest would try to execute.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
