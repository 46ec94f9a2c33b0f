# Cross toolchain for 32-bit Windows with MinGW-w64:
#   cmake -S . -B build-win32 --toolchain cmake/mingw-i686.cmake [-DKRO_MINGW_THREADS=posix]
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KRO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Scalar arithmetic in SSE2 registers, as on x86_64: the x87 unit would round every result to
# 64 bits first and then to 53, so some products, quotients and decimal conversions would end one
# bit away from the result every other platform gives.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
