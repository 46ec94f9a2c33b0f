# Checks the linkage of the Windows build with objdump (OBJDUMP), run with cmake -P:
# - the DLL (DLL) exports exactly the nine functions, by their plain names;
# - with STDCALL true (32-bit), each export removes its own arguments: every "ret" in it
#   is "ret $N" with N the bytes of its parameters;
# - the demo (EXE) imports from kro_dll.dll by plain name the eight functions it uses.
cmake_minimum_required(VERSION 3.16)

# Name and bytes of parameters (pointers and ints 4, a double 8) of every export.
set(exports
  KRO_AddExtrFunction 8
  KRO_AddExtrVar 12
  KRO_GetError 8
  KRO_GetErrorStringEnglish 4
  KRO_GetParam 16
  KRO_InterpretFile 8
  KRO_InterpretMem 8
  KRO_SetErrorNum 4
  KRO_SetResult 16)
set(names "")
set(i 0)
list(LENGTH exports n)
while(i LESS n)
  list(GET exports ${i} name)
  list(APPEND names ${name})
  math(EXPR i "${i} + 2")
endwhile()

function(run_objdump out)
  execute_process(COMMAND ${OBJDUMP} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${OBJDUMP} ${ARGN} failed with ${status}")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The names of the export table.
run_objdump(lines -p ${DLL})
set(found "")
set(inside OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inside ON)
  elseif(inside AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] +(.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  elseif(inside)
    break()
  endif()
endforeach()
list(SORT found)
if(NOT found STREQUAL names)
  message(FATAL_ERROR "${DLL} exports\n  ${found}\ninstead of\n  ${names}")
endif()

if(STDCALL)
  set(i 0)
  while(i LESS n)
    list(GET exports ${i} name)
    math(EXPR j "${i} + 1")
    list(GET exports ${j} bytes)
    math(EXPR i "${i} + 2")
    set(symbol "_${name}@${bytes}")
    math(EXPR hex "${bytes}" OUTPUT_FORMAT HEXADECIMAL)
    run_objdump(lines -d --disassemble=${symbol} ${DLL})
    set(inside OFF)
    set(rets 0)
    foreach(line IN LISTS lines)
      if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
        # objdump goes on into the functions that follow; only this one's body counts.
        if(inside)
          break()
        endif()
        if(CMAKE_MATCH_1 STREQUAL symbol)
          set(inside ON)
        endif()
      elseif(inside AND line MATCHES "\t(ret[a-z]*)( +([^ ]*))?[ \t]*$")
        if(NOT CMAKE_MATCH_3 STREQUAL "$${hex}")
          message(FATAL_ERROR "${symbol} returns with '${CMAKE_MATCH_1} ${CMAKE_MATCH_3}', not 'ret $${hex}'")
        endif()
        math(EXPR rets "${rets} + 1")
      endif()
    endforeach()
    if(NOT inside)
      message(FATAL_ERROR "${DLL} has no function ${symbol}")
    endif()
    if(rets EQUAL 0)
      message(FATAL_ERROR "no return found in ${symbol}")
    endif()
  endwhile()
endif()

# The names the demo imports from kro_dll.dll.
run_objdump(lines -p ${EXE})
set(found "")
set(inside OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    if(inside)
      break()
    endif()
    if(dll STREQUAL "kro_dll.dll")
      set(inside ON)
    endif()
  elseif(inside AND line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+(.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  elseif(inside AND line STREQUAL "")
    break()
  endif()
endforeach()
set(expected ${names})
list(REMOVE_ITEM expected KRO_InterpretMem)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${EXE} imports from kro_dll.dll\n  ${found}\ninstead of\n  ${expected}")
endif()
