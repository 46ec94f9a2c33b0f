# Cross toolchain for 32-bit Windows with MinGW-w64:
#   cmake -S . -B build-win32 --toolchain cmake/mingw-i686.cmake [-DKRO_MINGW_THREADS=posix]
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KRO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
