# Installs the built tree into a fresh prefix, builds the library page's examples against
# it as a host project would (through the CMake package, and the C example also through
# pkg-config) and checks what they print. The library page must show each example
# exactly as it is compiled.
#
# Variables: BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR (the install's library directory,
# relative), C_COMPILER, CXX_COMPILER, PKG_CONFIG (may be empty).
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

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${prefix} -DOV_EXAMPLES=${examples}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# a x^2 - 3x + 2/x with a = 0.5: at 2 it is 2 - 6 + 1; at 0 the division is undefined;
# at -1, 1 and 4 it is 0.5 + 3 - 2, 0.5 - 3 + 2 and 8 - 12 + 0.5. In 2+-3 a minus
# follows a plus: syntax class 0Bh, the offending character + (2Bh), 0B2Bh = 2859.
set(refused "Syntax-Error: 0B2Bh. +- is illegal.\n")
set(c_output "y(2) = -3\ny(0) is undefined\ny(-1) = 1.5\ny(1) = -0.5\ny(4) = -3.5\ny(0) is undefined\ncode 0B2B: ${refused}")
expect_output(${WORK_DIR}/build/formula_c "${c_output}")
# With a = 1.5 at 2: 6 - 6 + 1. The + and the - meet at index 2 of "2 + -3", with the
# blank between them.
set(cpp_output "y(2) = -3\n1.5\nundefined\n-0.5\n-3.5\ny(2) = 1\n2 + -3\n  ^^^\ncode 2859: ${refused}")
expect_output(${WORK_DIR}/build/formula_cpp "${cpp_output}")

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs orvida-formula
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config finds no orvida-formula under ${prefix}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${C_COMPILER} -std=c11 -Wall -Wextra -pedantic -Werror ${examples}/formula.c ${flags}
      -o ${WORK_DIR}/formula_pc)
  expect_output(${WORK_DIR}/formula_pc "${c_output}")
endif()

# The libraries built and installed without the test suite: nothing of GoogleTest is looked
# for (a find_package of it would fail here), and the examples build against the result.
set(bare ${WORK_DIR}/bare)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${bare}/build -DBUILD_TESTING=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run(${CMAKE_COMMAND} --build ${bare}/build -j ${cores})
run(${CMAKE_COMMAND} --install ${bare}/build --prefix ${bare}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${bare}/consumer
    -DCMAKE_PREFIX_PATH=${bare}/prefix -DOV_EXAMPLES=${examples}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${bare}/consumer)
expect_output(${bare}/consumer/formula_c "${c_output}")
expect_output(${bare}/consumer/formula_cpp "${cpp_output}")
