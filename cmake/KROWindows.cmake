# Windows setup of kro_dll and the programs that use it, included from the top CMakeLists.txt
# after kro_dll is defined and before KRO_exe, the benchmark and the tests.
#
# - kro_dll.dll exports exactly the nine functions by their plain names. On 32-bit Windows
#   they are __stdcall, whose symbols carry an "@<argument bytes>" suffix that
#   __declspec(dllexport) would also put into the export table; the 32-bit .def lists the
#   decorated symbols, --kill-at strips the suffix from every export, and dlltool -k makes an
#   import library whose decorated symbols (what kro.h's declarations ask for) import the
#   plain names.
# - The DLL and every program load with nothing but system DLLs beside them: the GCC, C++ and
#   winpthread runtimes are linked in statically.
# - Every program and the DLL land in one directory, so that a test program, KRO_exe and the
#   test discovery find kro_dll.dll beside them without PATH or WINEPATH.
# - The static library (KRO_BUILD_STATIC) is libkro_dll.a, which -lkro_dll finds, and has
#   no exports, .def or import library.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set_target_properties(kro_dll PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
if(NOT KRO_BUILD_STATIC)
  set_target_properties(kro_dll PROPERTIES PREFIX "")
endif()

if(MINGW)
  # printf and its kin format like C99 (and like Linux) in C as they already do in C++; the
  # older runtime's own printf writes "%f" of 1e300 and of infinities differently.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
  target_compile_definitions(kro_engine PRIVATE __USE_MINGW_ANSI_STDIO=1)

  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
endif()

# How the DLL links and what it exports; the static library has neither.
if(KRO_BUILD_STATIC)
elseif(MINGW)
  target_link_options(kro_dll PRIVATE -static)

  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    find_program(KRO_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool dlltool REQUIRED)
    set(kro_def ${PROJECT_SOURCE_DIR}/engine/host/kro_dll_stdcall.def)
    target_sources(kro_dll PRIVATE ${kro_def})
    target_link_options(kro_dll PRIVATE -Wl,--kill-at)
    set_property(TARGET kro_dll APPEND PROPERTY LINK_DEPENDS ${kro_def})
    # Replaces the import library the linker wrote, whose symbols lost their suffix too.
    add_custom_command(TARGET kro_dll POST_BUILD
      COMMAND ${KRO_DLLTOOL} -k -d ${kro_def} -D $<TARGET_FILE_NAME:kro_dll> -l $<TARGET_LINKER_FILE:kro_dll>
      VERBATIM)
  else()
    target_sources(kro_dll PRIVATE ${PROJECT_SOURCE_DIR}/engine/host/kro_dll.def)
  endif()
else()
  # Other Windows linkers match the plain names of the .def with the decorated symbols.
  target_sources(kro_dll PRIVATE ${PROJECT_SOURCE_DIR}/engine/host/kro_dll.def)
endif()
