# One check of KRO as a host's build sees it, run with cmake -P. MODE says which:
#   install      install the build tree BUILD_DIR into PREFIX and check what landed there
#   subproject   build KRO from SOURCE_DIR inside a host project (subproject/), run the C
#                example linked to KRO::kro_dll; with STATIC the library is static and the
#                host project's install puts KRO into PREFIX, which is then checked as above
#   find_package build the examples against PREFIX with find_package(KRO), run them, and
#                check which versions the package accepts
#   pkg_config   build the examples against PREFIX with pkg-config and a plain compiler
#                line with an rpath (-static on Windows), and run them
# Every step's failure ends the test with its output. WORK is this test's own directory.
# With WINDOWS true the build is a MinGW cross build: hosts are configured with its
# TOOLCHAIN file (and THREADS, its thread model), linked with -static, run through EMULATOR
# (Wine; "|" between its words) with the DLL of a shared KRO beside them, and must load
# nothing but Windows' own DLLs (and kro_dll.dll).
cmake_minimum_required(VERSION 3.16)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; fails with its output unless it exits 0. The output goes to out_var.
function(run out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    string(JOIN " " shown ${ARGN})
    fail("command failed (${status}): ${shown}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(exe_suffix "")
if(WINDOWS)
  set(exe_suffix .exe)
endif()

# Runs a program built for the target; a Windows program's text mode writes CR LF.
function(run_program out_var)
  run(out ${EMULATOR} ${ARGN})
  string(REPLACE "\r\n" "\n" out "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The DLLs a Windows program loads: system DLLs only, and kro_dll.dll if shared is true.
function(check_windows_imports exe shared)
  run(imports ${OBJDUMP} -p ${exe})
  string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${imports}")
  foreach(dll ${dlls})
    string(REGEX REPLACE "^DLL Name: " "" dll "${dll}")
    string(TOLOWER "${dll}" dll)
    if(dll MATCHES "^lib" OR (dll STREQUAL "kro_dll.dll" AND NOT shared))
      fail("${exe} needs ${dll}")
    endif()
  endforeach()
endfunction()

# Runs a host built against PREFIX and compares what it prints. A Windows host gets the DLL
# of a shared KRO beside it, where Windows looks first, and may load no runtime DLL.
function(expect_output exe expected_file)
  if(WINDOWS)
    if(STATIC)
      check_windows_imports(${exe} OFF)
    else()
      get_filename_component(exe_dir ${exe} DIRECTORY)
      file(COPY ${PREFIX}/bin/kro_dll.dll DESTINATION ${exe_dir})
      check_windows_imports(${exe} ON)
    endif()
  endif()
  run_program(out ${exe})
  file(READ ${expected_file} expected)
  if(NOT out STREQUAL expected)
    fail("${exe} printed:\n${out}\nexpected:\n${expected}")
  endif()
endfunction()

# The executable of a build directory, for single- and multi-configuration generators.
function(built_exe out dir name)
  if(EXISTS ${dir}/${name})
    set(${out} ${dir}/${name} PARENT_SCOPE)
  else()
    set(${out} ${dir}/${CONFIG}/${name} PARENT_SCOPE)
  endif()
endfunction()

# A build without a build type has no configuration to name.
set(config_arg "")
if(CONFIG)
  set(config_arg --config ${CONFIG})
endif()
set(warning_flags "-Wall -Wextra -Werror ${EXTRA_FLAGS}")
# A MinGW host links the compiler's runtimes in, as KRO's own programs do.
set(host_link_flags "")
if(WINDOWS)
  set(host_link_flags -static)
endif()
set(configure_common -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
if(WINDOWS)
  list(APPEND configure_common -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DKRO_MINGW_THREADS=${THREADS})
else()
  list(APPEND configure_common -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()

# What a MinGW build installs: the DLL in bin with its import library in lib, or the static
# library alone; a demo that loads no runtime DLL.
function(check_installed_windows_tree)
  set(lib ${PREFIX}/${LIBDIR}/libkro_dll)
  if(STATIC)
    if(NOT EXISTS ${lib}.a OR EXISTS ${PREFIX}/bin/kro_dll.dll)
      fail("a static build must install libkro_dll.a and no DLL")
    endif()
    check_windows_imports(${PREFIX}/bin/KRO_exe.exe OFF)
  elseif(NOT EXISTS ${PREFIX}/bin/kro_dll.dll OR NOT EXISTS ${lib}.dll.a)
    fail("a shared build must install bin/kro_dll.dll and ${LIBDIR}/libkro_dll.dll.a")
  else()
    check_windows_imports(${PREFIX}/bin/KRO_exe.exe ON)
  endif()
endfunction()

function(check_installed_tree)
  foreach(file include/kro.h bin/KRO_exe${exe_suffix} ${LIBDIR}/pkgconfig/kro.pc
          ${LIBDIR}/cmake/KRO/KROConfig.cmake ${LIBDIR}/cmake/KRO/KROConfigVersion.cmake
          ${LIBDIR}/cmake/KRO/KROTargets.cmake ${DOCDIR}/README.md ${DOCDIR}/LICENSE
          ${DOCDIR}/language.md ${DOCDIR}/architecture.md ${DOCDIR}/decisions.md)
    if(NOT EXISTS ${PREFIX}/${file})
      fail("not installed: ${file}")
    endif()
  endforeach()

  if(WINDOWS)
    check_installed_windows_tree()
  else()
    check_installed_elf_tree()
  endif()
  if(STATIC)
    # Only KRO_ names and the namespace kro meet a host's names.
    run(out ${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=${PREFIX}/${LIBDIR}/libkro_dll.a
        -P ${SOURCE_DIR}/tests/install/check_symbols.cmake)
  endif()

  # The installed demo runs where it lies, its banner carrying the version of kro.h.
  run_program(out ${PREFIX}/bin/KRO_exe${exe_suffix} ${SOURCE_DIR}/examples/hello.kro)
  if(NOT out MATCHES "^\\* KRO ${VERSION}, 21 December 2026\n" OR NOT out MATCHES "\nTotal result: Ok\n$")
    fail("the installed KRO_exe printed:\n${out}")
  endif()
  # The tool too, except from a subproject, which leaves it out.
  if(NOT MODE STREQUAL "subproject")
    run_program(out ${PREFIX}/bin/kro${exe_suffix} ${SOURCE_DIR}/examples/hello.kro)
    if(NOT out MATCHES "^Squares ")
      fail("the installed kro printed:\n${out}")
    endif()
  endif()
endfunction()

function(check_installed_elf_tree)
  run(dynamic ${OBJDUMP} -p ${PREFIX}/bin/KRO_exe)
  set(lib ${PREFIX}/${LIBDIR}/libkro_dll)
  if(STATIC)
    if(NOT EXISTS ${lib}.a OR EXISTS ${lib}.so)
      fail("a static build must install libkro_dll.a and no shared library")
    endif()
    if(dynamic MATCHES "NEEDED +libkro_dll")
      fail("KRO_exe of a static build still needs the shared library")
    endif()
  else()
    # The link chain a versioned shared library installs, and the name hosts record.
    foreach(pair "${lib}.so;libkro_dll.so.${MAJOR}" "${lib}.so.${MAJOR};libkro_dll.so.${VERSION}")
      list(GET pair 0 link)
      list(GET pair 1 target)
      if(NOT IS_SYMLINK ${link})
        fail("${link} is not a symbolic link")
      endif()
      file(READ_SYMLINK ${link} points_to)
      if(NOT points_to STREQUAL target)
        fail("${link} points to ${points_to}, not ${target}")
      endif()
    endforeach()
    if(IS_SYMLINK ${lib}.so.${VERSION} OR NOT EXISTS ${lib}.so.${VERSION})
      fail("${lib}.so.${VERSION} is not the library itself")
    endif()
    if(NOT dynamic MATCHES "NEEDED +libkro_dll\\.so\\.${MAJOR}\n")
      fail("KRO_exe does not load the library by its versioned name:\n${dynamic}")
    endif()
    # Only the nine functions of kro.h leave the library.
    run(symbols ${NM} -D --defined-only --format=posix ${lib}.so.${VERSION})
    string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${symbols}")
    list(TRANSFORM names STRIP)
    list(SORT names)
    set(nine KRO_AddExtrFunction KRO_AddExtrVar KRO_GetError KRO_GetErrorStringEnglish
        KRO_GetParam KRO_InterpretFile KRO_InterpretMem KRO_SetErrorNum KRO_SetResult)
    if(NOT names STREQUAL nine)
      fail("the library exports '${names}'")
    endif()
  endif()
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(out ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_arg})
  check_installed_tree()

elseif(MODE STREQUAL "subproject")
  file(REMOVE_RECURSE ${WORK} ${PREFIX})
  run(out ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subproject -B ${WORK}/build ${configure_common}
      -DKRO_SOURCE_DIR=${SOURCE_DIR} -DKRO_BUILD_STATIC=${STATIC} -DKRO_INSTALL=${STATIC}
      -DCMAKE_INSTALL_LIBDIR=${LIBDIR})
  run(out ${CMAKE_COMMAND} --build ${WORK}/build ${config_arg} -j4)
  built_exe(host ${WORK}/build c_host)
  expect_output(${host} ${EXPECTED_DIR}/c_host.expected)
  run(out ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${PREFIX} ${config_arg})
  if(STATIC)
    run(dynamic ${OBJDUMP} -p ${host})
    if(dynamic MATCHES "NEEDED +libkro_dll")
      fail("a host linked to the static library still needs the shared one")
    endif()
    check_installed_tree()
  else()
    # A host's own install must not carry KRO's header, package files or demo along.
    file(GLOB_RECURSE installed ${PREFIX}/*)
    if(installed)
      fail("KRO as a subproject installed '${installed}'")
    endif()
  endif()

elseif(MODE STREQUAL "find_package")
  file(REMOVE_RECURSE ${WORK})
  foreach(example c_host cpp_host)
    run(out ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${example} -B ${WORK}/${example} ${configure_common}
        -DCMAKE_PREFIX_PATH=${PREFIX} "-DCMAKE_C_FLAGS=${warning_flags}" "-DCMAKE_CXX_FLAGS=${warning_flags}"
        "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS} ${host_link_flags}")
    run(out ${CMAKE_COMMAND} --build ${WORK}/${example} ${config_arg} -j4)
    built_exe(host ${WORK}/${example} ${example}${exe_suffix})
    expect_output(${host} ${EXPECTED_DIR}/${example}.expected)
  endforeach()

  # The versions a host may ask for: the same major version, at or below this one.
  math(EXPR next_major "${MAJOR} + 1")
  math(EXPR next_minor "${MINOR} + 1")
  set(probe "cmake_minimum_required(VERSION 3.16)\nproject(kro_version_probe LANGUAGES NONE)\n")
  # Rows of "request:found".
  set(rows "${MAJOR}:1" "${MAJOR}.${MINOR}:1" "${VERSION} EXACT:1" "${MAJOR}.${next_minor}:0"
      "${next_major}:0" "${next_major}.0.0:0")
  if(MAJOR GREATER 0)
    math(EXPR previous_major "${MAJOR} - 1")
    list(APPEND rows "${previous_major}.9:0")
  endif()
  foreach(row ${rows})
    string(REGEX REPLACE ":.*" "" request "${row}")
    string(REGEX REPLACE ".*:" "" found "${row}")
    string(APPEND probe "unset(KRO_FOUND)\nfind_package(KRO ${request} QUIET)\n"
           "if(KRO_FOUND)\n  set(got 1)\nelse()\n  set(got 0)\nendif()\n"
           "if(NOT got EQUAL ${found})\n  message(FATAL_ERROR \"asking for ${request}: found is \${got}\")\nendif()\n")
  endforeach()
  file(WRITE ${WORK}/version_probe/CMakeLists.txt "${probe}")
  run(out ${CMAKE_COMMAND} -S ${WORK}/version_probe -B ${WORK}/version_probe/build -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)

elseif(MODE STREQUAL "pkg_config")
  if(NOT PKG_CONFIG)
    message("KRO_TEST_SKIPPED: pkg-config is not installed")
    return()
  endif()
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig ${PKG_CONFIG})
  run(modversion ${pc} --modversion kro)
  if(NOT modversion STREQUAL "${VERSION}\n")
    fail("pkg-config gives the version '${modversion}'")
  endif()
  if(STATIC)
    set(static --static)
  endif()
  run(flags ${pc} ${static} --cflags --libs kro)
  run(libdir ${pc} --variable=libdir kro)
  string(STRIP "${libdir}" libdir)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
  if(STATIC AND NOT "-DKRO_STATIC" IN_LIST flags)
    fail("kro.pc of the static library does not define KRO_STATIC: ${flags}")
  endif()
  if(NOT WINDOWS)
    set(host_link_flags -Wl,-rpath,${libdir})
  endif()
  foreach(row "c_host;main.c;${C_COMPILER};-std=c99" "cpp_host;main.cpp;${CXX_COMPILER};-std=c++17")
    list(GET row 0 example)
    list(GET row 1 source)
    list(GET row 2 compiler)
    list(GET row 3 standard)
    run(out ${compiler} ${standard} -Wall -Wextra -Werror ${extra} ${SOURCE_DIR}/examples/${example}/${source}
        ${flags} ${host_link_flags} -o ${WORK}/${example}${exe_suffix})
    expect_output(${WORK}/${example}${exe_suffix} ${EXPECTED_DIR}/${example}.expected)
  endforeach()

else()
  fail("unknown MODE '${MODE}'")
endif()
