# Shared part of the MinGW-w64 cross toolchains; the including file sets KRO_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. KRO_MINGW_THREADS picks the compiler variant: "win32" (the
# plain triple-g++, Debian's default) or "posix" (triple-g++-posix, whose C++ runtime has
# std::thread and std::mutex, which GoogleTest needs).
set(CMAKE_SYSTEM_NAME Windows)

set(KRO_MINGW_THREADS "win32" CACHE STRING "Thread model of the MinGW compiler: win32 or posix")
set_property(CACHE KRO_MINGW_THREADS PROPERTY STRINGS win32 posix)
# try_compile projects read this file again and must pick the same compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KRO_MINGW_THREADS)

if(KRO_MINGW_THREADS STREQUAL "posix")
  set(kro_suffix "-posix")
elseif(KRO_MINGW_THREADS STREQUAL "win32")
  set(kro_suffix "")
else()
  message(FATAL_ERROR "KRO_MINGW_THREADS must be win32 or posix, not '${KRO_MINGW_THREADS}'")
endif()

set(CMAKE_C_COMPILER ${KRO_MINGW_TRIPLE}-gcc${kro_suffix})
set(CMAKE_CXX_COMPILER ${KRO_MINGW_TRIPLE}-g++${kro_suffix})
set(CMAKE_RC_COMPILER ${KRO_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${KRO_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${KRO_MINGW_TRIPLE}-objdump)

# Libraries and packages come from the target's tree only, never from the build machine's:
# the MinGW tree, and the prefixes the build names in CMAKE_PREFIX_PATH (a KRO installed for
# Windows), which are Windows trees too. Without them among the roots, CMake would look for
# a prefix inside the MinGW tree only.
set(CMAKE_FIND_ROOT_PATH /usr/${KRO_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" kro_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${kro_prefixes})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the programs through Wine when it is there, by way of
# wine_run.sh, which tells a crash of Wine itself from a fault of the program.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KRO_WINE NAMES wine)
  if(KRO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${KRO_WINE})
  endif()
endif()
