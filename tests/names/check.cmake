# Every test of the suite has a name that says what it tests: none is named after the
# bytes of its parameter, as GoogleTest names a parameter it cannot print.
#
# Variables: BUILD_DIR, CTEST.
execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD_DIR} RESULT_VARIABLE rc
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${rc}):\n${listing}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*-byte object <[^\n]*" unreadable "${listing}")
if(unreadable)
  list(JOIN unreadable "\n" lines)
  message(FATAL_ERROR "tests named after their parameter's bytes:\n${lines}")
endif()
string(REGEX MATCH "Total Tests: [0-9]+" total "${listing}")
message(STATUS "${total}, every one named by what it tests")
