# cmake -DPREFIX=<installed package> -DTOOLCHAIN=<its toolchain file> -DGENERATOR=<generator>
#       -DVERSIONLIB=<versionlib, with its emulator> -DLICENSE=<the framework's LICENSE>
#       -DWORK=<scratch folder> -P NoticesReleaseTest.cmake
#
# The plug-in of notices/ on the installed package, with files of its author's in its
# release: the archive holds the DLL and the files in the plug-in's own folder, the files
# as they are, and the DLL carries the framework's notice, which versionlib plugin shows
# from the archive's copy. Files that cannot be added are refused by name.
cmake_minimum_required(VERSION 3.25)

set(probe ${CMAKE_CURRENT_LIST_DIR}/notices)
set(plugins Data/SFSE/Plugins)

# <name>|<RELEASE_FILES, comma-separated>|<accepted, or the refusal's words>
set(cases
  "readme and licence|README.md,LICENSE.txt|accepted"
  "a file that is not there|MISSING.md|RELEASE_FILES: ${probe}/MISSING.md is not a file"
  "two files of one name|README.md,other/readme.md|RELEASE_FILES: two files are named readme.md, which would be one file in ${plugins}/NoticesProbe")

set(failures "")
file(REMOVE_RECURSE ${WORK})

function(check_release tree dist)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target NoticesProbe_release
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(archive ${dist}/NoticesProbe-1.0.0.zip)
  if(failed OR NOT EXISTS ${archive})
    set(failure "the release is not made as ${archive}:\n${output}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive} OUTPUT_VARIABLE listing)
  string(STRIP "${listing}" listing)
  string(REPLACE "\n" ";" listing "${listing}")
  set(expected ${plugins}/NoticesProbe.dll ${plugins}/NoticesProbe/LICENSE.txt ${plugins}/NoticesProbe/README.md)
  if(NOT listing STREQUAL expected)
    set(failure "the archive holds ${listing}, not ${expected}" PARENT_SCOPE)
    return()
  endif()
  set(unpacked ${WORK}/unpacked)
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${unpacked})
  foreach(file IN ITEMS README.md LICENSE.txt)
    file(SHA256 ${probe}/${file} given)
    file(SHA256 ${unpacked}/${plugins}/NoticesProbe/${file} released)
    if(NOT given STREQUAL released)
      set(failure "the release's ${file} is not the author's" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  execute_process(COMMAND ${VERSIONLIB} plugin ${unpacked}/${plugins}/NoticesProbe.dll
    RESULT_VARIABLE failed OUTPUT_VARIABLE shown ERROR_VARIABLE shown)
  string(REPLACE "\r" "" shown "${shown}")
  file(READ ${LICENSE} license)
  string(STRIP "${license}" license)
  set(notice "notices, from the DLL's resource NOTICES:\nThis plug-in is built on the Moravelquintarde framework")
  string(FIND "${shown}" "${notice}" notice_at)
  string(FIND "${shown}" "which comes with this notice:\n\n${license}\n" license_at)
  if(failed OR notice_at EQUAL -1 OR license_at EQUAL -1)
    set(failure "versionlib plugin does not show the framework's notice from the release's DLL:\n${shown}" PARENT_SCOPE)
  endif()
endfunction()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 files)
  list(GET case 2 expected)
  string(REPLACE "," ";" files "${files}")
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(tree ${WORK}/${folder})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${tree} -G ${GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PREFIX} -DMQ_DIST_DIR=${WORK}/dist "-DPROBE_FILES=${files}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps the message's lines.
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(expected STREQUAL "accepted")
    set(failure "")
    if(failed)
      set(failure "refused:\n${output}")
    else()
      check_release(${tree} ${WORK}/dist)
    endif()
    if(failure)
      list(APPEND failures "${name}: ${failure}")
    endif()
  else()
    string(FIND "${said}" "${expected}" found)
    if(NOT failed OR found EQUAL -1)
      list(APPEND failures "${name}: not refused with \"${expected}\":\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message("the release carries the author's files beside the plug-in and the framework's notice inside it; wrong files are refused")
