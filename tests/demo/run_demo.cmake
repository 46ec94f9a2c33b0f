# Runs KRO_exe (EXE) with the arguments in ARGS (joined with "|"), through EMULATOR (also
# joined with "|") when that is set, its standard output going to the file OUTPUT, and checks
# that output: a banner of three "* " lines and an empty line, of which only the third
# line's wording is fixed, then exactly the bytes of the file EXPECTED. Bytes are compared
# in hexadecimal, since reading a file as text drops carriage returns and "\n" in a script
# writes CR LF. With WINDOWS true, the C runtime's text mode wrote every line feed as CR LF;
# that is undone first, so a script's own CR LF arrives as CR CR LF and is compared as CR LF.
cmake_minimum_required(VERSION 3.16)
string(REPLACE "|" ";" arguments "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${EXE} ${arguments} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "KRO_exe exited with ${status}")
endif()

# The output as a list of bytes, each two hexadecimal digits.
file(READ "${OUTPUT}" hex HEX)
string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
list(FILTER bytes EXCLUDE REGEX "^$")
if(WINDOWS)
  # Each byte as "<xx>", so that matches can neither overlap nor straddle two bytes.
  string(REGEX REPLACE "(..)" "<\\1>" tokens "${hex}")
  string(REPLACE "<0d><0a>" "<0a>" tokens "${tokens}")
  string(REGEX REPLACE "<(..)>" "\\1;" bytes "${tokens}")
  list(FILTER bytes EXCLUDE REGEX "^$")
endif()

# Text of the given bytes, carriage returns shown as <CR>.
function(bytes_to_text out)
  set(text "")
  foreach(b ${ARGN})
    if(b STREQUAL "0d")
      string(APPEND text "<CR>")
    else()
      math(EXPR code "0x${b}")
      string(ASCII ${code} c)
      string(APPEND text "${c}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(i 1 2 3 4)
  list(FIND bytes "0a" end)
  if(end EQUAL -1)
    bytes_to_text(all ${bytes})
    message(FATAL_ERROR "banner line ${i} missing; the rest of the output is:\n${all}")
  endif()
  if(end EQUAL 0)
    set(line${i} "")
  else()
    list(SUBLIST bytes 0 ${end} line_bytes)
    bytes_to_text(line${i} ${line_bytes})
  endif()
  math(EXPR next "${end} + 1")
  list(SUBLIST bytes ${next} -1 bytes)
endforeach()

# The first line names the product, a version and a date (a year of four digits).
if(NOT line1 MATCHES "^\\* .*KRO.*[0-9]+\\.[0-9]+.*[0-9][0-9][0-9][0-9]")
  message(FATAL_ERROR "first banner line without name, version and date: '${line1}'")
endif()
if(NOT line2 MATCHES "^\\* ")
  message(FATAL_ERROR "second banner line does not begin with '* ': '${line2}'")
endif()
if(NOT line3 STREQUAL "* DLL usage example")
  message(FATAL_ERROR "third banner line is '${line3}'")
endif()
if(NOT line4 STREQUAL "")
  message(FATAL_ERROR "no empty line after the banner: '${line4}'")
endif()

string(REPLACE ";" "" rest "${bytes}")
file(READ "${EXPECTED}" expected HEX)
if(NOT rest STREQUAL expected)
  bytes_to_text(shown_rest ${bytes})
  string(REGEX REPLACE "(..)" "\\1;" expected_bytes "${expected}")
  list(FILTER expected_bytes EXCLUDE REGEX "^$")
  bytes_to_text(shown_expected ${expected_bytes})
  message(FATAL_ERROR "output after the banner:\n[${shown_rest}]\nexpected:\n[${shown_expected}]")
endif()
