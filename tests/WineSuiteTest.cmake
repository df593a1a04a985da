# cmake -DWORK=<scratch folder> -P WineSuiteTest.cmake
#
# The Wine suite's retry: on a record of ctest's, only the failures that look like Wine's
# failure to start a program are taken for one; on test lists of its own, made here, a
# test that fails once with no output is retried and named, while a test that fails once
# with output of its own, and a start failure that recurs, fail the run.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/WineStartFailure.cmake)

set(failures "")
macro(expect text)
  if(NOT (${ARGN}))
    list(APPEND failures "${text}")
  endif()
endmacro()

# A record as ctest writes it, one case of each kind.
set(junit [=[<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="8" failures="6" disabled="0" skipped="1" hostname="" time="31" timestamp="2026-12-31T04:09:44">
	<testcase name="Load/Silent.Start/0  # GetParam() = &quot;it&apos;s&quot;" classname="Load/Silent.Start/0  # GetParam() = &quot;it&apos;s&quot;" time="0.0121" status="fail">
		<failure message=""/>
		<system-out></system-out>
	</testcase>
	<testcase name="Load.Loader" classname="Load.Loader" time="0.0452" status="fail">
		<failure message=""/>
		<system-out>wine: failed to start L"Z:\\b\\e2e_tests.exe"
</system-out>
	</testcase>
	<testcase name="Load.Mapping" classname="Load.Mapping" time="0.009" status="fail">
		<failure message=""/>
		<system-out>0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018
</system-out>
	</testcase>
	<testcase name="Load.Said&lt;why&gt;" classname="Load.Said&lt;why&gt;" time="0.05" status="fail">
		<failure message=""/>
		<system-out>Note: Google Test filter = Load.Said
[  FAILED  ] Load.Said
</system-out>
	</testcase>
	<testcase name="Load.Crashed" classname="Load.Crashed" time="0.04" status="fail">
		<failure message=""/>
		<system-out>wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001000 (thread 0024), starting debugger...
</system-out>
	</testcase>
	<testcase name="Load.Slow" classname="Load.Slow" time="30.5" status="fail">
		<failure message=""/>
		<system-out></system-out>
	</testcase>
	<testcase name="Load.Missing" classname="Load.Missing" time="0" status="notrun">
		<skipped message="Unable to find executable"/>
		<system-out>Unable to find executable: /b/e2e_tests.exe</system-out>
	</testcase>
	<testcase name="Load.Passed" classname="Load.Passed" time="0.0102" status="run">
		<system-out></system-out>
	</testcase>
</testsuite>
]=])
foreach(name IN ITEMS "Load/Silent.Start/0  # GetParam() = \"it's\"" Load.Loader Load.Mapping)
  mq_wine_start_failure(start_failure "${junit}" "${name}")
  expect("${name} is a start failure, yet it is not taken for one" start_failure)
endforeach()
foreach(name IN ITEMS "Load.Said<why>" Load.Crashed Load.Slow Load.Missing Load.Passed Load.Absent)
  mq_wine_start_failure(start_failure "${junit}" "${name}")
  expect("${name} is taken for a start failure" NOT start_failure)
endforeach()

# A test list as ctest reads it, afresh at every run: each test given fails at the first
# run, at once and with no output (or with the text after its colon), and passes at the
# later ones; a never_ test fails every time. The list counts ctest's runs in
# <folder>/runs.
function(make_suite folder)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  set(list "file(APPEND ${folder}/runs \"run\\n\")\nfile(STRINGS ${folder}/runs runs)\n")
  string(APPEND list "add_test(passes \"${CMAKE_COMMAND}\" -E true)\n")
  foreach(test IN LISTS ARGN)
    if(test MATCHES "^(.*):(.*)$")
      set(test ${CMAKE_MATCH_1})
      set(output ${CMAKE_MATCH_2})
    else()
      set(output "")
    endif()
    if(output)
      string(APPEND list "add_test(${test} \"${CMAKE_COMMAND}\" -E echo \"${output}\")\n")
    else()
      string(APPEND list "add_test(${test} \"${CMAKE_COMMAND}\" -E true)\n")
    endif()
    if(test MATCHES "^never_")
      string(APPEND list "set_tests_properties(${test} PROPERTIES WILL_FAIL ON)\n")
    else()
      string(APPEND list "list(LENGTH runs count)\nif(count EQUAL 1)\n  set_tests_properties(${test} PROPERTIES WILL_FAIL ON)\nendif()\n")
    endif()
  endforeach()
  file(WRITE ${folder}/CTestTestfile.cmake "${list}")
endfunction()

# The suite's result, all it printed and the number of times it ran ctest.
function(run_suite folder)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTEST_DIR=${folder} -DPARALLEL=2 -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WineSuite.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(STRINGS ${folder}/runs runs)
  list(LENGTH runs count)
  set(result ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(runs ${count} PARENT_SCOPE)
endfunction()

set(suite ${WORK}/start-failure)
make_suite(${suite} starts_late)
run_suite(${suite})
expect("a start failure that passes when retried fails the run:\n${output}" result EQUAL 0)
expect("with a start failure, ctest runs ${runs} times, not twice" runs EQUAL 2)
expect("the retry is not named:\n${output}" output MATCHES "retried after a Wine start failure: starts_late\n")

set(suite ${WORK}/fails-once)
make_suite(${suite} starts_late "fails_once:a race lost")
run_suite(${suite})
expect("a test that fails once, with output, passes the run:\n${output}" NOT result EQUAL 0)
expect("with a failure of a test's own, ctest runs ${runs} times, not once" runs EQUAL 1)
expect("a test is retried beside a failure of its own:\n${output}" NOT output MATCHES "retried")

set(suite ${WORK}/never-starts)
make_suite(${suite} never_starts)
run_suite(${suite})
expect("a start failure that recurs passes the run:\n${output}" NOT result EQUAL 0)
expect("with a start failure, ctest runs ${runs} times, not twice" runs EQUAL 2)
expect("the retry is not named:\n${output}" output MATCHES "retried after a Wine start failure: never_starts\n")

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message("the Wine suite retries start failures alone")
