# cmake -DCTEST=<ctest> -DTREE=<build folder of a plug-in built without its changes> -P LeftOutChangesTest.cmake
#
# The plug-in's stand-in tests, run on a build that leaves its changes out, must fail, and
# on exactly the expectations that the build folder's expected-failures.txt lists: those
# that only the changes meet. A test that failed for another reason (the plug-in not
# loaded, a message box) or an expectation of the changes that passed without them fails
# this test.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${TREE}/expected-failures.txt expected)
if(NOT expected)
  message(FATAL_ERROR "${TREE}/expected-failures.txt lists no failure")
endif()
execute_process(COMMAND ${CTEST} --test-dir ${TREE} --output-on-failure
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT failed)
  message(FATAL_ERROR "The plug-in's tests pass without its changes:\n${output}")
endif()

# The stand-in's lines, which Wine ends in a carriage return, name a build in four parts.
string(REPLACE "\r" "" output "${output}")
string(REGEX MATCHALL "FAILED on [^\n]*" said "${output}")
list(TRANSFORM said REPLACE "^FAILED on ([0-9]+\\.[0-9]+\\.[0-9]+)\\.0:" "FAILED on \\1:")
list(SORT said)
list(SORT expected)
if(NOT said STREQUAL expected)
  list(JOIN expected "\n  " expected_text)
  list(JOIN said "\n  " said_text)
  message(FATAL_ERROR "Without its changes the plug-in's tests were to fail on\n  ${expected_text}\nbut failed on\n  ${said_text}\n${output}")
endif()
list(LENGTH said count)
message("Without its changes the plug-in's tests fail on the ${count} expectations that only its changes meet")
