# cmake -DPREFIX=<installed package> -DWINE=<wine> -P NewProjectTest.cmake
#
# A new project made by the package's new-plugin command in a new folder outside the
# framework's tree, as an author makes one: it builds, passes its stand-in tests on three
# builds and makes its release with the preset commands alone, in a Wine prefix of its own
# under its build tree, and its CI script passes. Its README's builds table says what
# versionlib plugin says of the built DLL, and the installed mq_standin command plays it.
# The command refuses a missing or unusable name and a folder that holds files, which it
# leaves as they are. The folder is removed when everything passed.
cmake_minimum_required(VERSION 3.25)

set(generator ${PREFIX}/share/Moravelquintarde/new-plugin.cmake)
set(name FirstHour)
if(DEFINED ENV{TMPDIR})
  set(temporary $ENV{TMPDIR})
else()
  set(temporary /tmp)
endif()
string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef suffix)
set(work ${temporary}/mq-new-project-${suffix})
set(project ${work}/first-hour)
file(MAKE_DIRECTORY ${work})
# The project finds the package where it was installed, as an author's does.
unset(ENV{MORAVELQUINTARDE_PREFIX})

function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIR" "COMMAND")
  execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}), in ${ARG_DIR}:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The command's refusals: the arguments, split at "|", and the text the refusal must hold.
set(occupied ${work}/occupied)
file(WRITE ${occupied}/notes.txt "the author's own")
set(refusals
  "-DDIR=${work}/unnamed" "NAME is required, the plug-in's name"
  "-DNAME=My Plugin" "NAME 'My Plugin' is no plug-in name: it becomes a CMake target"
  "-DNAME=${name}|-DDIR=${occupied}" "${occupied} is not empty, and a new project is written only into a new or empty folder")
while(refusals)
  list(POP_FRONT refusals arguments expected)
  string(REPLACE "|" ";" arguments "${arguments}")
  execute_process(COMMAND ${CMAKE_COMMAND} ${arguments} -P ${generator} WORKING_DIRECTORY ${work}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  string(FIND "${output}" "${expected}" found)
  if(NOT failed OR found EQUAL -1)
    message(FATAL_ERROR "new-plugin with ${arguments} was to be refused with \"${expected}\"; it said (${failed}):\n${output}")
  endif()
endwhile()
file(GLOB occupied_files RELATIVE ${occupied} ${occupied}/*)
file(READ ${occupied}/notes.txt notes)
if(NOT occupied_files STREQUAL "notes.txt" OR NOT notes STREQUAL "the author's own")
  message(FATAL_ERROR "new-plugin changed the folder it refused: ${occupied_files}")
endif()

run("new-plugin" DIR ${work} COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DDIR=first-hour -P ${generator})
foreach(file IN ITEMS CMakeLists.txt CMakePresets.json src/Plugin.cpp cmake/toolchain.cmake .clang-format .gitignore
    README.md ci.sh .github/workflows/ci.yml LICENSE)
  if(NOT EXISTS ${project}/${file})
    message(FATAL_ERROR "new-plugin wrote no ${file} into ${project}")
  endif()
endforeach()

# The preset commands alone, in the order the command prints them.
run("cmake --preset mingw" DIR ${project} COMMAND ${CMAKE_COMMAND} --preset mingw)
run("cmake --build --preset mingw" DIR ${project} COMMAND ${CMAKE_COMMAND} --build --preset mingw)
run("ctest --preset mingw" DIR ${project} COMMAND ${CMAKE_CTEST_COMMAND} --preset mingw)
foreach(build IN ITEMS 1.14.70 1.14.74 1.15.216 1.13.61)
  if(NOT output MATCHES "${name}\\.standin\\.${build} [.]+ +Passed")
    message(FATAL_ERROR "The stand-in test on ${build} did not pass:\n${output}")
  endif()
endforeach()
set(wine ${project}/build/mingw/mq_standin/wine)
if(NOT EXISTS ${wine}/prefix/system.reg OR NOT EXISTS "${wine}/home/My Games/Starfield/SFSE/Logs/${name}.log")
  message(FATAL_ERROR "The stand-in tests did not play in the project's own Wine prefix ${wine}/prefix, with the log in ${wine}/home")
endif()
run("cmake --build --preset release" DIR ${project} COMMAND ${CMAKE_COMMAND} --build --preset release)
set(archive ${project}/dist/${name}-1.0.0.zip)
run("unzip -l" DIR ${project} COMMAND unzip -l ${archive})
if(NOT output MATCHES "Data/SFSE/Plugins/${name}\\.dll")
  message(FATAL_ERROR "The release ${archive} holds no Data/SFSE/Plugins/${name}.dll:\n${output}")
endif()
foreach(file IN ITEMS README.md LICENSE)
  if(NOT output MATCHES "Data/SFSE/Plugins/${name}/${file}")
    message(FATAL_ERROR "The release ${archive} holds no Data/SFSE/Plugins/${name}/${file}:\n${output}")
  endif()
endforeach()

run("ci.sh" DIR ${project} COMMAND ${project}/ci.sh)

# The README's table against the host's rules, as versionlib applies them to the DLL.
set(dll ${project}/build/mingw/${name}.dll)
run("versionlib plugin" DIR ${project} COMMAND ${WINE} ${PREFIX}/bin/versionlib.exe plugin Z:${dll})
string(REPLACE "\r" "" output "${output}")
if(NOT output MATCHES "notices, from the DLL's resource NOTICES:\n[^\n]*Moravelquintarde framework")
  message(FATAL_ERROR "versionlib shows no framework notice in ${dll}:\n${output}")
endif()
string(REGEX MATCHALL "host for game builds [^\n]*" decisions "${output}")
file(STRINGS ${project}/README.md rows REGEX "^\\| [0-9]")
list(LENGTH decisions count)
list(LENGTH rows row_count)
if(count EQUAL 0 OR NOT count EQUAL row_count)
  message(FATAL_ERROR "versionlib names ${count} hosts, the README's table ${row_count}:\n${output}")
endif()
foreach(decision IN LISTS decisions)
  string(REGEX REPLACE "^host for game builds ([^:]+): .*" "\\1" builds "${decision}")
  set(runs no)
  if(decision MATCHES "^host for game builds [^:]+: loads")
    set(runs "\\*\\*yes\\*\\*")
  endif()
  string(REPLACE "." "\\." builds_regex "${builds}")
  set(row ${rows})
  list(FILTER row INCLUDE REGEX "^\\| ${builds_regex} \\| ${runs}")
  if(NOT row)
    message(FATAL_ERROR "The README's table says otherwise than versionlib's \"${decision}\":\n${rows}")
  endif()
endforeach()

# The installed command, on a build of each era.
foreach(build IN ITEMS 1.14.74 1.15.216)
  run("mq_standin --game ${build}" DIR ${work} COMMAND ${PREFIX}/bin/mq_standin --game ${build} --folder ${work}/game-${build} ${dll})
  string(REPLACE "\r" "" output "${output}")
  if(NOT output MATCHES "host decision: loads\n")
    message(FATAL_ERROR "mq_standin --game ${build} did not load the plug-in:\n${output}")
  endif()
endforeach()

file(REMOVE_RECURSE ${work})
message("A new project, made outside the tree, built, passed its stand-in tests on three builds, released and passed its CI script")
