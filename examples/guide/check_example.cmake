# SPDX-License-Identifier: MIT
# check_example.cmake - keeps docs/guide.md and the programs under
# examples/guide/ the same.  Run with cmake -P:
#
#   -DGUIDE=docs/guide.md -DSOURCE=examples/guide/x.c [-DPROGRAM=path/to/x]
#       The guide must hold the file, whole, in the ```c block that follows
#       the line "<!-- example: x.c -->"; with PROGRAM, the program must exit
#       0 and print exactly the ```text block that comes next.
#   -DUPDATE=ON as well: rewrite those two blocks from the file and the
#       program's real output instead of comparing them.
#   -DGUIDE=docs/guide.md -DSOURCES=a.c,b.c,...
#       Every example the guide names must be one of SOURCES (file names).
#
# Relies only on CMake's string commands, so the check runs wherever the
# tests run.
cmake_minimum_required(VERSION 3.16)

file(READ "${GUIDE}" guide)

if(DEFINED SOURCES)
  string(REPLACE "," ";" SOURCES "${SOURCES}")
  string(REGEX MATCHALL "<!-- example: [^ ]+ -->" markers "${guide}")
  foreach(marker ${markers})
    string(REGEX REPLACE "<!-- example: ([^ ]+) -->" "\\1" name "${marker}")
    if(NOT name IN_LIST SOURCES)
      message(FATAL_ERROR "the guide shows ${name}, which is not in examples/guide/")
    endif()
  endforeach()
  return()
endif()

get_filename_component(name "${SOURCE}" NAME)
file(READ "${SOURCE}" source)

# The ```c block after the marker: [code_start, code_end) in the guide.
set(opening "<!-- example: ${name} -->\n```c\n")
string(FIND "${guide}" "${opening}" at)
if(at LESS 0)
  message(FATAL_ERROR "the guide has no \"<!-- example: ${name} -->\" followed by a ```c block")
endif()
string(LENGTH "${opening}" n)
math(EXPR code_start "${at} + ${n}")
string(SUBSTRING "${guide}" ${code_start} -1 rest)
string(FIND "${rest}" "\n```\n" n)
if(n LESS 0)
  message(FATAL_ERROR "the guide's block for ${name} is not closed")
endif()
math(EXPR code_end "${code_start} + ${n} + 1")
string(SUBSTRING "${guide}" ${code_start} ${n} code)

if(DEFINED PROGRAM)
  execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} exited with ${status}; it printed:\n${output}")
  endif()
  # The ```text block that follows: [text_start, text_end).
  string(SUBSTRING "${guide}" ${code_end} -1 rest)
  string(FIND "${rest}" "```text\n" n)
  string(FIND "${rest}" "<!-- example: " next)
  if(n LESS 0 OR (next GREATER_EQUAL 0 AND next LESS n))
    message(FATAL_ERROR "the guide's block for ${name} is not followed by a ```text block")
  endif()
  math(EXPR text_start "${code_end} + ${n} + 8")
  string(SUBSTRING "${guide}" ${text_start} -1 rest)
  string(FIND "${rest}" "```\n" n)
  if(n LESS 0)
    message(FATAL_ERROR "the guide's output block for ${name} is not closed")
  endif()
  math(EXPR text_end "${text_start} + ${n}")
  string(SUBSTRING "${guide}" ${text_start} ${n} text)
endif()

if(UPDATE)
  if(DEFINED PROGRAM)
    math(EXPR between_size "${text_start} - ${code_end}")
    string(SUBSTRING "${guide}" ${code_end} ${between_size} between)
    string(SUBSTRING "${guide}" ${text_end} -1 after)
  else()
    set(between "")
    string(SUBSTRING "${guide}" ${code_end} -1 after)
  endif()
  string(SUBSTRING "${guide}" 0 ${code_start} before)
  file(WRITE "${GUIDE}" "${before}${source}${between}${output}${after}")
  return()
endif()

if(NOT "${code}\n" STREQUAL "${source}")
  message(FATAL_ERROR "the guide's block for ${name} differs from ${SOURCE}; "
                      "rewrite it with -DUPDATE=ON")
endif()
if(DEFINED PROGRAM AND NOT "${text}" STREQUAL "${output}")
  message(FATAL_ERROR "${name} prints:\n${output}\nthe guide says:\n${text}")
endif()
