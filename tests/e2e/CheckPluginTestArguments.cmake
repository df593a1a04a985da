# cmake -DPLUGIN_CMAKE=<MoravelquintardePlugin.cmake> -DWORK=<folder> -P CheckPluginTestArguments.cmake
# mq_add_plugin_test names a game build listed twice, and a bound on the load entry's time
# that is no whole number of milliseconds above 0, before it registers any test: each case's
# call runs in a script of its own, which ends at the first refusal, and the last case,
# whose arguments are all sound, gets as far as the target's check. (A message
# is matched up to its first ';', which a CMake list would split at.)
cmake_minimum_required(VERSION 3.25)

set(cases
  "BUILDS 1.14.74 1.14.70 1.14.74|game build 1.14.74 is listed twice in BUILDS"
  "BUILDS 1.15.216 EXPECT_REFUSED 1.13.61 1.13.61|game build 1.13.61 is listed twice in EXPECT_REFUSED"
  "BUILDS 1.14.74 EXPECT_REFUSED 1.14.74|game build 1.14.74 is listed in BUILDS and in EXPECT_REFUSED"
  "BUILDS 1.14.74 1.14.74.0|game build 1.14.74.0 is listed twice in BUILDS (1.14.74 and 1.14.74.0 are one build)"
  "BUILDS 1.14.74 MAX_LOAD_MS 0|MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"0\""
  "BUILDS 1.14.74 MAX_LOAD_MS -500|MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"-500\""
  "BUILDS 1.14.74 MAX_LOAD_MS 1.5|MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"1.5\""
  "BUILDS 1.14.74 MAX_LOAD_MS 500ms|MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"500ms\""
  "BUILDS 1.14.74 MAX_LOAD_MS 99999999999999999999|MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"99999999999999999999\""
  "BUILDS 1.14.74 MAX_LOAD_MS|MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"\""
  "BUILDS 1.14.70 1.14.74 1.14.74.1 EXPECT_REFUSED 1.13.61 MAX_LOAD_MS 500|Plugin is not a target")

file(MAKE_DIRECTORY ${WORK})
set(failures "")
set(number 0)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|(.*)$" case "${case}")
  set(arguments "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  math(EXPR number "${number} + 1")
  set(script ${WORK}/case-${number}.cmake)
  file(WRITE ${script} "include(${PLUGIN_CMAKE})\nmq_add_plugin_test(Plugin ${arguments})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${script} RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  string(REGEX REPLACE "[ \t\r\n]+" " " error "${error}")
  string(FIND "${error}" "${expected}" found)
  if(result EQUAL 0 OR found EQUAL -1)
    string(APPEND failures "\n${arguments}: expected a refusal holding \"${expected}\", got (${result}): ${error}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "mq_add_plugin_test's refusals:${failures}")
endif()
message("${number} calls of mq_add_plugin_test refused as expected")
