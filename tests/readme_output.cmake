# SPDX-License-Identifier: MIT
# Runs one of the README's example programs and compares what it prints with
# what the README says it prints (the file EXPECTED; empty when the README
# says nothing, and then only a clean exit is required).  Trailing spaces of
# each line are not compared: the README's byte dumps end lines with one.
#   cmake -DPROGRAM=<program> -DEXPECTED=<file> -P readme_output.cmake
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE printed)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}; it printed:\n${printed}")
endif()
file(READ ${EXPECTED} expected)
if(expected STREQUAL "")
  return()
endif()
string(REGEX REPLACE " +\n" "\n" printed "${printed}")
string(REGEX REPLACE " +\n" "\n" expected "${expected}")
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} prints\n${printed}\nbut the README says\n${expected}")
endif()
