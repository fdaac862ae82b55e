# SPDX-License-Identifier: MIT
# Installs the build tree into a scratch prefix, then builds and runs the
# consumer programs against the installed files, through the CMake package
# (shared and static) and through pkg-config (shared): consumer.c with the
# header's short names, consumer_prefixed.c with BRSTK_NO_SHORT_NAMES, and
# the C++ example CXX_EXAMPLE, whose output must end with "round trip ok".
#
# Run with cmake -P and these definitions: BUILD_DIR, WORK_DIR, CONSUMER_DIR,
# CONFIG, GENERATOR, C_COMPILER, C_FLAGS, CXX_COMPILER, CXX_FLAGS,
# CXX_EXAMPLE, EXE_LINKER_FLAGS, PKG_CONFIG, SOURCE_DIR and DOC_DIR (the
# documentation's place under the prefix), and optionally TOOL_FIXTURE
# and TOOL_EXPECTED.

cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

if(CONFIG STREQUAL "")
  set(CONFIG Release)
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})

# The header, and the documentation: the README, the license, the change
# log and every page of docs/.
file(GLOB doc_pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md)
set(docs)
foreach(file README.md LICENSE CHANGELOG.md ${doc_pages})
  list(APPEND docs ${DOC_DIR}/${file})
endforeach()
foreach(file include/brastelwick.h include/brastelwick.hpp ${docs})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE shared_libs ${prefix}/*/libbrastelwick.so)
file(GLOB_RECURSE static_libs ${prefix}/*/libbrastelwick.a)
file(GLOB_RECURSE packages ${prefix}/*/brastelwickConfig.cmake)
file(GLOB_RECURSE pc_files ${prefix}/*/brastelwick.pc)
foreach(kind shared_libs static_libs packages pc_files)
  list(LENGTH ${kind} n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one installed ${kind}, found: ${${kind}}")
  endif()
endforeach()

# The installed brstk, run on a stored container (when the build has the
# tool: TOOL_FIXTURE and TOOL_EXPECTED, its dump).
if(DEFINED TOOL_FIXTURE)
  if(NOT EXISTS ${prefix}/bin/brstk)
    message(FATAL_ERROR "not installed: bin/brstk")
  endif()
  run(${prefix}/bin/brstk dump ${TOOL_FIXTURE})
  file(READ ${TOOL_EXPECTED} expected)
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "the installed brstk prints\n${run_output}\nnot\n${expected}")
  endif()
endif()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-consumer
  -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_C_COMPILER=${C_COMPILER}
  "-DCMAKE_C_FLAGS=${C_FLAGS}"
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  -DCXX_EXAMPLE=${CXX_EXAMPLE}
  "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer --config ${CONFIG})
foreach(program consumer_shared consumer_static consumer_prefixed_shared consumer_prefixed_static
    consumer_cxx_shared consumer_cxx_static)
  file(GLOB_RECURSE exe ${WORK_DIR}/cmake-consumer/${program})
  if(NOT exe)
    message(FATAL_ERROR "${program} was not built")
  endif()
  run(${exe})
  if(program MATCHES "cxx" AND NOT run_output MATCHES "round trip ok\n$")
    message(FATAL_ERROR "${program} printed:\n${run_output}")
  endif()
  message(STATUS "${program}: ${run_output}")
endforeach()

# Through pkg-config.
if(PKG_CONFIG STREQUAL "" OR PKG_CONFIG MATCHES "NOTFOUND")
  message(FATAL_ERROR "pkg-config is needed for the install check")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
run(${PKG_CONFIG} --modversion brastelwick)
string(STRIP "${run_output}" version)
run(${PKG_CONFIG} --cflags --libs brastelwick)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${PKG_CONFIG} --variable=libdir brastelwick)
string(STRIP "${run_output}" libdir)
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
foreach(program consumer consumer_prefixed)
  set(exe ${WORK_DIR}/pkg-config-${program})
  run(${C_COMPILER} ${c_flags} -std=c99 ${CONSUMER_DIR}/${program}.c -o ${exe} ${flags}
    ${link_flags} -Wl,-rpath,${libdir})
  run(${exe})
  message(STATUS "pkg-config ${version}: ${run_output}")
endforeach()

separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
set(exe ${WORK_DIR}/pkg-config-consumer-cxx)
run(${CXX_COMPILER} ${cxx_flags} -std=c++17 ${CXX_EXAMPLE} -o ${exe} ${flags}
  ${link_flags} -Wl,-rpath,${libdir})
run(${exe})
if(NOT run_output MATCHES "round trip ok\n$")
  message(FATAL_ERROR "the pkg-config C++ consumer printed:\n${run_output}")
endif()
message(STATUS "pkg-config C++: ${run_output}")
