# What a host's build sees of KRO: the alias KRO::kro_dll, the library's versioned file name,
# the usage requirements of the static library, and the install rules with the CMake package
# (find_package(KRO)) and the pkg-config file kro.pc.

# share/doc/kro rather than the default share/doc/KRO; a -D on the command line still wins.
if(NOT DEFINED CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR "share/doc/kro" CACHE PATH "Documentation (share/doc/kro)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The same name in the source tree of a host as in an installed package.
add_library(KRO::kro_dll ALIAS kro_dll)

if(NOT KRO_BUILD_STATIC AND NOT WIN32)
  # libkro_dll.so.1 -> libkro_dll.so.1.0.0: a host built against 1.x loads any later 1.y.
  # The Windows DLL keeps its plain name, which hosts load it by.
  set_target_properties(kro_dll PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

set(KRO_PC_CFLAGS "")
set(KRO_PC_LIBS_PRIVATE "")
set(KRO_PC_LIBS "-lkro_dll")
if(MINGW AND NOT KRO_BUILD_STATIC)
  # A MinGW host linked with -static (its runtimes linked in) makes the linker look for
  # libkro_dll.a only; the import library is named by its file, which it finds either way.
  set(KRO_PC_LIBS "-l:${CMAKE_IMPORT_LIBRARY_PREFIX}kro_dll${CMAKE_IMPORT_LIBRARY_SUFFIX}")
endif()
if(KRO_BUILD_STATIC)
  # Without KRO_STATIC the header would declare the exports as imported from a DLL.
  target_compile_definitions(kro_engine PRIVATE KRO_STATIC)
  target_compile_definitions(kro_dll INTERFACE KRO_STATIC)
  # The engine is C++: a host linking the archive with the C driver must name the C++
  # runtime (and the maths library, which the C driver does not add either).
  set(KRO_RUNTIME_LIBS "")
  if(APPLE OR CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    set(KRO_RUNTIME_LIBS c++)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(KRO_RUNTIME_LIBS stdc++ m)
  endif()
  target_link_libraries(kro_dll INTERFACE ${KRO_RUNTIME_LIBS})
  set(KRO_PC_CFLAGS " -DKRO_STATIC")
  foreach(lib ${KRO_RUNTIME_LIBS})
    string(APPEND KRO_PC_LIBS_PRIVATE " -l${lib}")
  endforeach()
endif()

if(NOT KRO_INSTALL)
  return()
endif()

install(TARGETS kro_dll EXPORT KROTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kro.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET KRO_exe)
  install(TARGETS KRO_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT KRO_BUILD_STATIC AND NOT WIN32)
    # The installed demo finds the library beside it wherever the tree is installed or moved.
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
      set(KRO_EXE_RPATH "${CMAKE_INSTALL_LIBDIR}")
    else()
      file(RELATIVE_PATH KRO_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
      if(APPLE)
        set(KRO_EXE_RPATH "@loader_path/${KRO_BIN_TO_LIB}")
      else()
        set(KRO_EXE_RPATH "$ORIGIN/${KRO_BIN_TO_LIB}")
      endif()
    endif()
    set_target_properties(KRO_exe PROPERTIES INSTALL_RPATH "${KRO_EXE_RPATH}")
  endif()
endif()

file(GLOB KRO_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${KRO_DOC_PAGES}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package: KROTargets.cmake defines KRO::kro_dll; a host asking for 1.x accepts any
# 1.y at or above it and refuses 2.0.
set(KRO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KRO)
install(EXPORT KROTargets NAMESPACE KRO:: DESTINATION ${KRO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KROConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/KROConfig.cmake
                              INSTALL_DESTINATION ${KRO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KROConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KROConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KROConfigVersion.cmake
        DESTINATION ${KRO_CMAKE_DIR})

# kro.pc names its directories from its own place (${pcfiledir}), so a tree installed with
# `cmake --install --prefix` or moved afterwards still gives the right paths.
function(kro_pc_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KRO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH KRO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" KRO_PC_TO_PREFIX "${KRO_PC_TO_PREFIX}")
  set(KRO_PC_PREFIX "\${pcfiledir}/${KRO_PC_TO_PREFIX}")
endif()
kro_pc_dir(KRO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
kro_pc_dir(KRO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kro.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kro.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
