# cmake -DTEST_DIR=<build folder> -DPARALLEL=<jobs> -P WineSuite.cmake
#
# Runs the build's tests once each. When every test that failed ended as Wine ends a
# program it failed to start (WineStartFailure.cmake tells), those tests run once more
# and the run passes if they all pass then; each is named in the summary. Any other
# failure fails the run without a second try, since a second try would also pass a test
# whose code fails one time in two.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/WineStartFailure.cmake)

set(record ${TEST_DIR}/Testing/Temporary/wine-suite.xml)
set(failed_list ${TEST_DIR}/Testing/Temporary/LastTestsFailed.log)
set(ctest ${CMAKE_CTEST_COMMAND} --test-dir ${TEST_DIR} --output-on-failure --parallel ${PARALLEL})

file(REMOVE ${record} ${failed_list})
execute_process(COMMAND ${ctest} --output-junit ${record} RESULT_VARIABLE result)
if(result EQUAL 0)
  return()
endif()

# ctest's own list of what failed, the tests not run for a missing file included.
set(failed "")
if(EXISTS ${failed_list})
  file(STRINGS ${failed_list} failed)
  list(TRANSFORM failed REPLACE "^[0-9]+:" "")
endif()
if(NOT failed OR NOT EXISTS ${record})
  message(FATAL_ERROR "ctest failed and names no failed test (see above)")
endif()

file(READ ${record} junit)
set(start_failures "")
set(other_failures "")
foreach(name IN LISTS failed)
  mq_wine_start_failure(start_failure "${junit}" "${name}")
  if(start_failure)
    list(APPEND start_failures "${name}")
  else()
    list(APPEND other_failures "${name}")
  endif()
endforeach()
if(other_failures)
  list(JOIN other_failures ", " other_failures)
  message(FATAL_ERROR "failed for reasons of their own, not for a failure of Wine to start them, so that no test runs again: ${other_failures}")
endif()

list(JOIN start_failures ", " names)
message("==> ended as Wine ends a program it fails to start (no output, within ${mq_start_failure_seconds} s), so they run once more: ${names}")
execute_process(COMMAND ${ctest} --rerun-failed RESULT_VARIABLE result)
foreach(name IN LISTS start_failures)
  message("retried after a Wine start failure: ${name}")
endforeach()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a test retried after a Wine start failure failed again")
endif()
