# cmake -DCTEST=<ctest> -DTREE=<build folder of single-id/> -DSOURCE=<single-id/> -P SingleIdTest.cmake
#
# The plug-in of single-id/ states both formats and names a place by one ID: its stand-in
# test must fail on the fatal report, which names the plug-in's own line where the place
# is written, not the framework's.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CTEST} --test-dir ${TREE} --output-on-failure
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REPLACE "\r" "" output "${output}")

file(STRINGS ${SOURCE}/SingleIdPlugin.cpp lines)
list(FIND lines "		Patch::call5({ REL::AddressId{ 129187 }, 0xC }, Patch::to<&sprint_check>(&game_check))," index)
math(EXPR line "${index} + 1")
set(expected "SingleIdPlugin.cpp(${line}): The place with the address library ID 129187 is named by one ID, but the plug-in states both address library formats, 2 and 5: name it by one ID for each format (REL::IdPair)")
string(FIND "${output}" "${expected}" found)
if(index EQUAL -1 OR NOT failed OR found EQUAL -1)
  message(FATAL_ERROR "The stand-in test was to fail on a message box reading\n  ${expected}\n${output}")
endif()
message("The single ID is refused at the plug-in's line ${line}")
