# cmake -DRUN_STANDIN=<RunStandin.cmake> -DWORK=<folder> -P CheckStandinVerdict.cmake
# A stand-in test of mq_add_plugin_test passes only on mq_standin's verdict "passed on",
# its last line, with exit code 0: each case runs the test's script on a command that
# stands in for mq_standin, printing a file and exiting with 0, or with 1 where a file to
# print is missing after it (files to print are listed with commas).
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/passed.txt "stand-in game 1.14.74.0 (steam) in Z:\\game\r\nthe game's standard error: empty\r\npassed on 1.14.74.0\r\n")
file(WRITE ${WORK}/failed.txt "stand-in game 1.14.74.0 (steam) in Z:\\game\r\nFAILED on 1.14.74.0: the log holds no match for END\r\n")
# Ended in the middle of the report, after a log line that reads like a verdict.
file(WRITE ${WORK}/cut-short.txt "stand-in game 1.14.74.0 (steam) in Z:\\game\r\npassed on 1.14.74.0\r\n[12:00:00.000] [ 300 ] [I] Plugin v1\r\n")
file(WRITE ${WORK}/empty.txt "")

set(cases
  "passed.txt|0|"
  "passed.txt,missing.txt|1|mq_standin printed its verdict, and then ended with 1"
  "failed.txt,missing.txt|1|The plug-in failed in the stand-in game"
  "cut-short.txt|1|mq_standin printed no verdict (it ended with 0)"
  "empty.txt|1|mq_standin printed no verdict (it ended with 0)"
  "empty.txt,missing.txt|1|mq_standin printed no verdict (it ended with 1)")

set(failures "")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" case "${case}")
  set(files "${CMAKE_MATCH_1}")
  set(expected_result "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  string(REPLACE "," ";" files "${files}")
  set(printed "")
  foreach(file IN LISTS files)
    list(APPEND printed ${WORK}/${file})
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${RUN_STANDIN} -- ${CMAKE_COMMAND} -E cat ${printed}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  string(FIND "${error}" "${expected}" found)
  if(NOT result STREQUAL expected_result OR found EQUAL -1)
    string(APPEND failures "\n${files}: expected ${expected_result} and \"${expected}\", got ${result}: ${error}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The stand-in test's verdicts:${failures}")
endif()
list(LENGTH cases count)
message("${count} runs judged by their verdict")
