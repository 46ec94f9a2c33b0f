# Runs kro (EXE) as a user would: in the folder WORKDIR, with the arguments in ARGS (joined
# with "|"), through EMULATOR (also joined with "|") when that is set, standard input read
# from the file INPUT (an empty one when INPUT is empty). Then checks the exit status against
# STATUS and standard output and standard error against the files EXPECTED_OUT and
# EXPECTED_ERR; an expected text that begins with "MATCH " is a regular expression the whole
# output must match instead. With WINDOWS true the C runtime wrote each line feed as CR LF,
# which is undone first.
cmake_minimum_required(VERSION 3.16)
string(REPLACE "|" ";" arguments "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(INPUT STREQUAL "")
  set(INPUT ${SCRATCH}.empty)
  file(WRITE ${INPUT} "")
endif()
execute_process(COMMAND ${emulator} ${EXE} ${arguments} WORKING_DIRECTORY ${WORKDIR} INPUT_FILE ${INPUT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(WINDOWS)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
endif()

set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
foreach(stream out err)
  string(TOUPPER ${stream} upper)
  file(READ ${EXPECTED_${upper}} expected)
  if(expected MATCHES "^MATCH ")
    string(SUBSTRING "${expected}" 6 -1 pattern)
    if(NOT "${${stream}}" MATCHES "^${pattern}$")
      string(APPEND failures "std${stream}:\n[${${stream}}]\ndoes not match\n[${pattern}]\n")
    endif()
  elseif(NOT "${${stream}}" STREQUAL "${expected}")
    string(APPEND failures "std${stream}:\n[${${stream}}]\nexpected:\n[${expected}]\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "kro ${arguments}\n${failures}")
endif()
