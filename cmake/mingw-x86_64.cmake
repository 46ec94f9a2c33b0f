# Cross toolchain for 64-bit Windows with MinGW-w64:
#   cmake -S . -B build-win64 --toolchain cmake/mingw-x86_64.cmake [-DKRO_MINGW_THREADS=posix]
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KRO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
