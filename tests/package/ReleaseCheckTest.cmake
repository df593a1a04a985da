# cmake -DCHECK=<CheckRelease.cmake> -DZIP=<zip program> -DDLL=<a stripped DLL that passes the check>
#       -DSOURCE=<source folder> -DBUILD=<build folder> -DWORK=<scratch folder> -P ReleaseCheckTest.cmake
#
# The release check reads every file it is given: made-up copies of a DLL that passes it,
# one of them naming the source or the build folder (as a compiler that kept a path would
# write it), fail the check, and the copies as they are pass it.
cmake_minimum_required(VERSION 3.25)

set(entry Data/SFSE/Plugins/Probe.dll)

# <name>|<the file that names a folder: none, dll or debug>|<the folder it names>
set(cases
  "clean|none|"
  "debug-names-build|debug|${BUILD}"
  "debug-names-source|debug|${SOURCE}"
  "dll-names-build|dll|${BUILD}")

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/archive/${entry} "what the archive holds counts here, not its bytes")
execute_process(COMMAND ${ZIP} -q -X ${WORK}/Probe.zip ${entry} WORKING_DIRECTORY ${WORK}/archive RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot make ${WORK}/Probe.zip")
endif()

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 naming)
  list(GET case 2 folder)
  set(dir ${WORK}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${DLL} ${dir}/Probe.dll)
  file(COPY_FILE ${DLL} ${dir}/Probe.debug)
  if(naming STREQUAL "dll")
    file(APPEND ${dir}/Probe.dll "${folder}/plugin/Plugin.cpp")
  elseif(naming STREQUAL "debug")
    file(APPEND ${dir}/Probe.debug "${folder}/plugin/Plugin.cpp")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=${WORK}/Probe.zip -DENTRIES=${entry} -DDLL=${dir}/Probe.dll -DDEBUG=${dir}/Probe.debug
      -DLINKED=${dir}/Probe.dll -DSOURCE=${SOURCE} -DBUILD=${BUILD} -P ${CHECK}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps the message's lines.
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(naming STREQUAL "none")
    if(failed)
      list(APPEND failures "${name}: the check fails:\n${output}")
    endif()
  elseif(NOT failed OR NOT said MATCHES "names the folder it was built from or in")
    list(APPEND failures "${name}: the check does not see the folder in the ${naming} file:\n${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message("the release check finds the source and build folders in the DLL and in its debug file")
