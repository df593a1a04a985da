# mq_wine_start_failure(<out> <junit text> <test name>)
#
# Sets <out> to TRUE when ctest's JUnit record says that the test ended as Wine ends a
# program it failed to start, and FALSE otherwise. Wine, rarely, fails to start a program
# at all: it exits at once (exit code 1, in 10 to 50 ms) with no output; its err channel,
# when on, says why ("wine: failed to map the shared user data: c0000018", an address
# already taken). The record shows such a test as failed within mq_start_failure_seconds,
# its output empty or only the loader's own lines ("wine: failed to ...", "wine: could
# not load ...", with or without the err channel's prefix). A test that printed anything
# else, or ran longer, or was not run, failed for a reason of its own. A program's crash
# is not a start failure: "wine: Unhandled page fault ..." is no loader's line.
set(mq_start_failure_seconds 2)
set(mq_wine_loader_line "\n([0-9a-f]+:)*(err:[^ \n]+ )?wine( client error:|: (failed to|could not|cannot|a wine server|for some mysterious reason))[^\n]*")

# The name as the record writes it in an attribute.
function(_mq_junit_attribute out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "'" "&apos;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The record of one test case: from its opening tag to its closing one, empty when absent.
function(_mq_junit_case out junit name)
  _mq_junit_attribute(attribute "${name}")
  string(FIND "${junit}" "<testcase name=\"${attribute}\" " start)
  set(case "")
  if(start GREATER_EQUAL 0)
    string(SUBSTRING "${junit}" ${start} -1 case)
    string(FIND "${case}" "</testcase>" end)
    string(SUBSTRING "${case}" 0 ${end} case)
  endif()
  set(${out} "${case}" PARENT_SCOPE)
endfunction()

function(mq_wine_start_failure out junit name)
  set(${out} FALSE PARENT_SCOPE)
  _mq_junit_case(case "${junit}" "${name}")
  string(FIND "${case}" ">" head_end)
  string(SUBSTRING "${case}" 0 ${head_end} head)
  if(NOT head MATCHES " status=\"fail\"")
    return()
  endif()
  string(REGEX MATCH " time=\"([0-9.e+-]+)\"" time "${head}")
  if(NOT time OR NOT CMAKE_MATCH_1 LESS mq_start_failure_seconds)
    return()
  endif()
  set(output_tag "<system-out>")
  string(FIND "${case}" "${output_tag}" output_start)
  string(FIND "${case}" "</system-out>" output_end)
  if(output_start LESS 0 OR output_end LESS output_start)
    return()
  endif()
  string(LENGTH "${output_tag}" tag_length)
  math(EXPR output_start "${output_start} + ${tag_length}")
  math(EXPR output_length "${output_end} - ${output_start}")
  string(SUBSTRING "${case}" ${output_start} ${output_length} output)
  string(REPLACE "\r" "" output "\n${output}")
  string(REGEX REPLACE "${mq_wine_loader_line}" "" output "${output}")
  string(STRIP "${output}" output)
  if(output STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()
