# SPDX-License-Identifier: MIT
# Runs an example program that writes a stored container at the path it is
# given, and checks that the file is the committed fixture of this width, so
# that the fixtures and the examples cannot drift apart.
#   cmake -DPROGRAM=<example> -DFIXTURE=<file> -DWORK=<dir> -P example_file.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PROGRAM} ${WORK}/written.bwk RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
file(SHA256 ${WORK}/written.bwk written)
file(SHA256 ${FIXTURE} committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "${PROGRAM} writes another file than ${FIXTURE}: regenerate it with\n"
    "  ${PROGRAM} ${FIXTURE}")
endif()
