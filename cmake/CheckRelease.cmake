# cmake -DARCHIVE=<zip> -DENTRY=<path in it> -DDLL=<stripped DLL> -P CheckRelease.cmake
# Fails unless the archive holds the one entry and nothing else and the DLL is within
# the size a release may have; says the DLL's size either way.
set(size_limit 2000000)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ARCHIVE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${ARCHIVE}")
endif()
string(STRIP "${listing}" listing)
if(NOT listing STREQUAL ENTRY)
  string(REPLACE "\n" ", " listing "${listing}")
  message(FATAL_ERROR "${ARCHIVE} must hold ${ENTRY} and nothing else; it holds: ${listing}")
endif()

file(SIZE ${DLL} size)
math(EXPR hundredths "(${size} + 5000) / 10000")
math(EXPR whole "${hundredths} / 100")
math(EXPR fraction "${hundredths} % 100")
string(LENGTH "${fraction}" digits)
if(digits LESS 2)
  set(fraction "0${fraction}")
endif()
set(summary "${ENTRY}: ${whole}.${fraction} MB (${size} bytes; at most 2 MB)")
if(size GREATER size_limit)
  message(FATAL_ERROR "${summary}: too large")
endif()
message("${summary}")
