# cmake -DCOMPILER=... -DINCLUDE=... -DSOURCE=... -DCASE=n -P CheckPatternCompileFailure.cmake
# Case 0 must compile; any other must fail, and at the pattern checker, not for some other
# reason.
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${INCLUDE} -DMQ_PATTERN_CASE=${CASE} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(CASE EQUAL 0)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The good pattern does not compile:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "Case ${CASE}, a bad pattern, compiles")
elseif(NOT output MATCHES "bad_pattern_text")
  message(FATAL_ERROR "Case ${CASE} fails for another reason than its pattern:\n${output}")
endif()
