# cmake -DACTION=start|stop -DWINE=<wine> -DWINESERVER=<wineserver> -P StandinWine.cmake
#
# The Wine of a project's stand-in tests, in the prefix that the tests' WINEPREFIX names
# (HOME, which Documents links to when the prefix is made, beside it). start makes the
# prefix when it is new and starts its server detached from the test runner's output, which
# Wine's background services would otherwise hold open; the server ends a minute after its
# last program if stop never comes. stop ends the server.
cmake_minimum_required(VERSION 3.25)

set(detached INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}" "$ENV{HOME}")
  execute_process(COMMAND ${WINESERVER} -p60 ${detached})
  execute_process(COMMAND ${WINE} wineboot ${detached} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Wine could not make or start the prefix $ENV{WINEPREFIX} (${WINE} wineboot: ${failed})")
  endif()
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k ${detached})
else()
  message(FATAL_ERROR "StandinWine.cmake: ACTION is start or stop, not '${ACTION}'")
endif()
