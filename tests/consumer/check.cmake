# Installs the built tree into a fresh prefix, builds the library page's examples (hosts
# that define none of the libraries' flags) and a host that defines them itself against it
# as a host project would (through the CMake package, and the C ones also through
# pkg-config) and checks what they print; then the same with the libraries built the
# other way, shared where the tree's are static and static where they are shared. The
# library page must show each example exactly as it is compiled. The installed programs,
# the C function, the CMake package and pkg-config all tell the project's version.
#
# Variables: BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR (the install's library directory,
# relative), C_COMPILER, CXX_COMPILER, PKG_CONFIG (may be empty), VERSION (the project's),
# SHARED (whether the tree's libraries are shared).
cmake_minimum_required(VERSION 3.20)

set(examples ${SOURCE_DIR}/docs/examples)
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
endfunction()

function(expect_output program expected)
  execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${program}: status ${rc}, printed\n${out}\ninstead of\n${expected}")
  endif()
endfunction()

# Each example stands on the page in a fenced block of its own, byte for byte.
file(READ ${SOURCE_DIR}/docs/library.md page)
foreach(example formula.c:c formula.cpp:cpp)
  string(REPLACE ":" ";" parts ${example})
  list(GET parts 0 file)
  list(GET parts 1 fence)
  file(READ ${examples}/${file} code)
  string(FIND "${page}" "```${fence}\n${code}```\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "docs/library.md does not show docs/examples/${file} as it is")
  endif()
endforeach()

# The libraries of an installed tree: shared ones with their SONAME link and without
# archives, or archives alone.
function(expect_libraries dir shared)
  foreach(lib platform kora math vello calc formula)
    if(shared AND (NOT EXISTS ${dir}/libov_${lib}.so.${VERSION} OR NOT IS_SYMLINK
                   ${dir}/libov_${lib}.so.${major} OR EXISTS ${dir}/libov_${lib}.a))
      message(FATAL_ERROR "${dir}: no shared libov_${lib} of version ${VERSION}")
    elseif(NOT shared AND (NOT EXISTS ${dir}/libov_${lib}.a OR EXISTS ${dir}/libov_${lib}.so))
      message(FATAL_ERROR "${dir}: no static libov_${lib} alone")
    endif()
  endforeach()
endfunction()

function(expect_version program expected)
  execute_process(COMMAND ${program} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  get_filename_component(name ${program} NAME)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${name} ${expected}\n")
    message(FATAL_ERROR "${program} --version: status ${rc}, printed ${out}")
  endif()
endfunction()

# Builds the host project against the tree under prefix in dir, runs its hosts, and checks
# the versions the tree tells.
function(consume prefix dir)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${dir}
      -DCMAKE_PREFIX_PATH=${prefix} -DOV_EXAMPLES=${examples}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run(${CMAKE_COMMAND} --build ${dir})
  expect_output(${dir}/formula_c "${c_output}")
  expect_output(${dir}/formula_cpp "${cpp_output}")
  expect_output(${dir}/own_flags "${own_output}")
  file(READ ${dir}/package_version.txt package)
  if(NOT package STREQUAL VERSION)
    message(FATAL_ERROR "the CMake package under ${prefix} has version ${package}")
  endif()
  expect_version(${prefix}/bin/ov_test ${VERSION})
  expect_version(${prefix}/bin/ov_plot ${VERSION})
endfunction()

string(REGEX MATCH "^[0-9]+" major ${VERSION})

# a x^2 - 3x + 2/x with a = 0.5: at 2 it is 2 - 6 + 1; at 0 the division is undefined;
# at -1, 1 and 4 it is 0.5 + 3 - 2, 0.5 - 3 + 2 and 8 - 12 + 0.5. In 2+-3 a minus
# follows a plus: syntax class 0Bh, the offending character + (2Bh), 0B2Bh = 2859.
set(refused "Syntax-Error: 0B2Bh. +- is illegal.\n")
set(c_output "y(2) = -3\ny(0) is undefined\ny(-1) = 1.5\ny(1) = -0.5\ny(4) = -3.5\ny(0) is undefined\ncode 0B2B: ${refused}")
# With a = 1.5 at 2: 6 - 6 + 1. The + and the - meet at index 2 of "2 + -3", with the
# blank between them.
set(cpp_output "y(2) = -3\n1.5\nundefined\n-0.5\n-3.5\ny(2) = 1\n2 + -3\n  ^^^\ncode 2859: ${refused}")
# The host's own flags at work: its bExtPaint reports the pole of 1/x at 0, its
# bOptimization folds 2*3 into 6 (the record of 6, then x's, then the end marker), its
# raised bDomainGLOBAL makes 2*3+x undefined at 1, where it is 7 once cleared. The one-call
# compile starts each formula on a line of its own.
set(own_output "\n1/x at 0: undefined 1, pole 1\n\n2*3+x: 2 records, the first 6\nraised: undefined 1, cleared: undefined 0, y 7\nversion ${VERSION}\n")

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
expect_libraries(${prefix}/${LIBDIR} ${SHARED})
consume(${prefix} ${WORK_DIR}/build)

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs orvida-formula
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config finds no orvida-formula under ${prefix}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The run path finds shared libraries in the prefix; static ones leave it unused.
  foreach(host formula.c:c own_flags.c:own)
    string(REPLACE ":" ";" parts ${host})
    list(GET parts 0 file)
    list(GET parts 1 output)
    if(file STREQUAL "formula.c")
      set(file ${examples}/formula.c)
    else()
      set(file ${SOURCE_DIR}/tests/consumer/${file})
    endif()
    run(${C_COMPILER} -std=c11 -Wall -Wextra -pedantic -Werror ${file} ${flags}
        -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/${output}_pc)
    expect_output(${WORK_DIR}/${output}_pc "${${output}_output}")
  endforeach()
  execute_process(COMMAND ${PKG_CONFIG} --modversion orvida-formula OUTPUT_VARIABLE pc_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config gives orvida-formula version ${pc_version}")
  endif()
endif()

# The libraries built the other way and installed without the test suite: nothing of
# GoogleTest is looked for (a find_package of it would fail here), and the hosts build
# against the result.
if(SHARED)
  set(other OFF)
else()
  set(other ON)
endif()
set(bare ${WORK_DIR}/bare)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${bare}/build -DBUILD_TESTING=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=${other}
    -DOV_PYTHON=OFF -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run(${CMAKE_COMMAND} --build ${bare}/build -j ${cores})
run(${CMAKE_COMMAND} --install ${bare}/build --prefix ${bare}/prefix)
expect_libraries(${bare}/prefix/${LIBDIR} ${other})
consume(${bare}/prefix ${bare}/consumer)
