# SPDX-License-Identifier: MIT
# Prints a fixture's grammar with `brstk grammar --c`, compiles it with
# c_grammar_check.c as strict C99 with every warning an error, links the
# program with the library and runs it on the fixture.
#   cmake -DTOOL= -DFIXTURE= -DWORK= -DSOURCE=<c_grammar_check.c> -DC_COMPILER=
#         -DC_FLAGS= -DLINK_FLAGS= -DINCLUDE_DIR= -DLIBRARY=<shared library> -P c_grammar.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${TOOL} grammar --c ${FIXTURE} RESULT_VARIABLE status
  OUTPUT_FILE ${WORK}/stored_grammar.h)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "brstk grammar --c exited with ${status}")
endif()
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
get_filename_component(libdir ${LIBRARY} DIRECTORY)
execute_process(COMMAND ${C_COMPILER} ${c_flags} -std=c99 -pedantic -Wall -Wextra -Werror
    -I${WORK} -I${INCLUDE_DIR} ${SOURCE} -o ${WORK}/check ${LIBRARY} ${link_flags}
    -Wl,-rpath,${libdir}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the printed grammar does not compile:\n${out}")
endif()
execute_process(COMMAND ${WORK}/check ${FIXTURE} RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the printed grammar is not the stored one (${status}):\n${out}")
endif()
