# cmake -P RunStandin.cmake -- <mq_standin's command line...>
#
# One stand-in test of mq_add_plugin_test: runs mq_standin, its output shown as it comes,
# and passes only when its last line is its verdict "passed on <build>" and it exited with
# 0. A run that printed no verdict failed, whatever its exit code: mq_standin ended before
# it judged the plug-in.
cmake_minimum_required(VERSION 3.25)

set(command "")
set(after_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator ON)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "RunStandin.cmake: give mq_standin's command line after --")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ECHO_OUTPUT_VARIABLE)
string(REGEX REPLACE "[\r\n]+$" "" output "${output}")
string(FIND "${output}" "\n" last_break REVERSE)
math(EXPR last_line "${last_break} + 1")
string(SUBSTRING "${output}" ${last_line} -1 verdict)
if(verdict MATCHES "^passed on " AND result STREQUAL "0")
  return()
elseif(verdict MATCHES "^passed on ")
  message(FATAL_ERROR "mq_standin printed its verdict, and then ended with ${result}: the run failed")
elseif(verdict MATCHES "^FAILED on ")
  message(FATAL_ERROR "The plug-in failed in the stand-in game: the lines FAILED above say why")
else()
  message(FATAL_ERROR "mq_standin printed no verdict (it ended with ${result}): it ended before it judged the plug-in, so the run failed; what it printed is above")
endif()
