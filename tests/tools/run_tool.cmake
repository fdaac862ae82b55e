# SPDX-License-Identifier: MIT
# Runs brstk on a copy of a fixture and compares what it prints with a
# committed text.  The copy has the fixture's common name (without its
# width), so that the output does not say which width wrote the file.
#   cmake -DTOOL=<brstk> -DFIXTURE=<file> -DNAME=<common name> -DWORK=<dir>
#         -DARGS=<arguments separated by commas, the file as @FILE@>
#         -DEXPECTED=<text> -P run_tool.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${FIXTURE} ${WORK}/${NAME})
string(REPLACE "@FILE@" "${NAME}" args "${ARGS}")
string(REPLACE "," ";" args "${args}")
execute_process(COMMAND ${TOOL} ${args} WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "brstk ${args} exited with ${status}:\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "brstk ${args} wrote to standard error:\n${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT printed STREQUAL expected)
  file(WRITE ${WORK}/printed.txt "${printed}")
  message(FATAL_ERROR "brstk ${args} prints (${WORK}/printed.txt)\n${printed}\nbut ${EXPECTED} says\n${expected}")
endif()
