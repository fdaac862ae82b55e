# SPDX-License-Identifier: MIT
# Every source file of the project names its license in one SPDX line
# within its first three lines.  Run with cmake -DSOURCE_DIR=<root> -P.
# Data (test fixtures, corpora, expected outputs) is not source.
cmake_minimum_required(VERSION 3.16)
set(missing)
foreach(dir include src tests tools examples bench fuzz scripts cmake .ci)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${dir}/*.c ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp
    ${SOURCE_DIR}/${dir}/*.hpp ${SOURCE_DIR}/${dir}/*.inl ${SOURCE_DIR}/${dir}/*.sh
    ${SOURCE_DIR}/${dir}/*.py ${SOURCE_DIR}/${dir}/*.cmake ${SOURCE_DIR}/${dir}/*.in
    ${SOURCE_DIR}/${dir}/*.map ${SOURCE_DIR}/${dir}/*.proto ${SOURCE_DIR}/${dir}/CMakeLists.txt)
  foreach(f ${files})
    if(f MATCHES "/(fixtures|corpus|expected)/")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${f} head LIMIT_COUNT 3)
    if(NOT head MATCHES "SPDX-License-Identifier: MIT")
      list(APPEND missing ${f})
    endif()
  endforeach()
endforeach()
file(STRINGS ${SOURCE_DIR}/CMakeLists.txt head LIMIT_COUNT 3)
if(NOT head MATCHES "SPDX-License-Identifier: MIT")
  list(APPEND missing CMakeLists.txt)
endif()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "no SPDX line in:\n  ${missing}")
endif()
