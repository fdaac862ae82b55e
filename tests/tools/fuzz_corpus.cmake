# SPDX-License-Identifier: MIT
# Runs every file of the fuzz corpora through info, dump, json and verify,
# as it is and without its first byte (the container fuzzer's control byte;
# that copy goes through standard input).  The tool may refuse a file, but
# must end normally: status 0 or 1, and no sanitizer report.
#   cmake -DTOOL=<brstk> -DCORPUS=<fuzz/corpus> -P fuzz_corpus.cmake
cmake_minimum_required(VERSION 3.25)
set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:exitcode=86")
set(ENV{UBSAN_OPTIONS} "$ENV{UBSAN_OPTIONS}:exitcode=86")
file(GLOB_RECURSE inputs ${CORPUS}/*)
list(LENGTH inputs n)
if(n EQUAL 0)
  message(FATAL_ERROR "no corpus files under ${CORPUS}")
endif()
set(runs 0)
foreach(input IN LISTS inputs)
  foreach(command info dump json verify)
    foreach(form whole stripped)
      if(form STREQUAL "whole")
        execute_process(COMMAND ${TOOL} ${command} ${input}
          RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
      else()
        execute_process(COMMAND sh -c "tail -c +2 \"$1\" | \"$2\" $3 -" sh ${input} ${TOOL} ${command}
          RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
      endif()
      math(EXPR runs "${runs} + 1")
      if(NOT (status STREQUAL "0" OR status STREQUAL "1") OR errors MATCHES "Sanitizer|runtime error")
        message(FATAL_ERROR "brstk ${command} on ${input} (${form}) ended with ${status}:\n${errors}")
      endif()
    endforeach()
  endforeach()
endforeach()
message(STATUS "${runs} runs over ${n} corpus files")
