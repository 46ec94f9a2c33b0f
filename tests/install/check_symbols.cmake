# Checks the names a static library (LIBRARY) defines for the linker, run with cmake -P; NM
# is the nm of its toolchain. A host links the archive into its own program, so every global
# name in it meets the host's names: only the KRO_ functions and the engine's namespace kro
# may be defined there. Besides those the compiler emits, in every object that uses them,
# copies of the C++ and C runtime's own inline functions (std::isnan, MinGW's snprintf) and
# references it makes for itself (DW.ref.__gxx_personality_v0): the linker merges those with
# the host's identical copies, so they are allowed.
cmake_minimum_required(VERSION 3.16)

execute_process(COMMAND ${NM} -g --defined-only --format=posix ${LIBRARY}
                RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${NM} ${LIBRARY} failed (${status}):\n${errors}")
endif()

# 32-bit Windows names carry a leading "_" and, for __stdcall functions, "@<bytes>".
set(kro_name "^_?KRO_[A-Za-z0-9_]+(@[0-9]+)?$")
# Mangled names in namespace kro: functions, data, typeinfo, vtables, guards, local statics.
set(kro_namespace "^_?_Z(T[VIS]|GV|TH|TW)?Z?N[rVKRO]*3kro")
# Mangled names in namespace std (St), or of std::allocator, basic_string, string and streams.
set(std_namespace "^_?_Z(T[VIS]|GV)?(N[rVKRO]*)?S[tabsiod]")
# The C runtime's C++ overloads (MinGW defines its printf family inline for C++).
set(runtime_inline "^_?_Z(6printf|7sprintf|7fprintf|7vprintf|8snprintf|8vsprintf|8vfprintf|9vsnprintf)[A-Za-z]")

set(found "")
set(outside "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "name type [value [size]]"; the archive's member headers end in ":".
  if(NOT line MATCHES "^([^ ]+) [A-Za-z] ")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  # Companions the compiler makes for a name are judged by that name: MinGW's pointer to it,
  # the emulated thread-local variable and its initial value, the sanitizer's ODR indicator.
  string(REGEX REPLACE "^(\\.refptr\\.|__emutls_[vt]\\.|__odr_asan\\.)" "" name "${name}")
  if(name MATCHES "${kro_name}")
    list(APPEND found "${name}")
  elseif(NOT name MATCHES "${kro_namespace}" AND NOT name MATCHES "${std_namespace}"
         AND NOT name MATCHES "${runtime_inline}" AND NOT name STREQUAL "DW.ref.__gxx_personality_v0")
    list(APPEND outside "${line}")
  endif()
endforeach()

if(outside)
  list(REMOVE_DUPLICATES outside)
  string(JOIN "\n  " shown ${outside})
  message(FATAL_ERROR "${LIBRARY} defines names outside KRO_ and the namespace kro:\n  ${shown}")
endif()
# A listing that the patterns above do not read would pass without this.
list(REMOVE_DUPLICATES found)
list(LENGTH found count)
if(count LESS 9)
  message(FATAL_ERROR "${LIBRARY}: only ${count} KRO_ functions (${found}) found in\n${listing}")
endif()
