# cmake -DLINKED=<dll> -DRELEASE=<stripped dll> -DLOADED=<dll the tests load> -P CheckPluginIsFresh.cmake
# Fails when the DLL the end-to-end tests load is not the one just built: a copy that
# missed the last link would let the tests pass on the previous plug-in.
if(NOT EXISTS ${LOADED})
  message(FATAL_ERROR "no plug-in beside the stand-in game: ${LOADED}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${RELEASE} ${LOADED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${LOADED} is not the stripped DLL ${RELEASE}")
endif()
# IS_NEWER_THAN also holds for equal times: only a stripped DLL older than the link fails.
if(NOT "${RELEASE}" IS_NEWER_THAN "${LINKED}")
  message(FATAL_ERROR "${RELEASE} is older than the DLL linked last, ${LINKED}")
endif()
message("the tests load the plug-in linked last: ${LOADED}")
