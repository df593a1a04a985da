# cmake -DPREFIX=<installed package> -DWINE=<wine> -P NewProjectTest.cmake
#
# A new project made by the package's new-plugin command in a new folder outside the
# framework's tree, as an author makes one: it builds, passes its stand-in tests on three
# builds and makes its release with the preset commands alone, in a Wine prefix of its own
# under its build tree, and its CI script passes. Its folder's name holds every kind of
# character that the command takes: spaces, punctuation and letters beyond ASCII. The
# longest name that the command takes in that folder is the longest whose paths in the
# stand-in tests' game folders Windows takes. Its README's builds table says what versionlib
# plugin says of the built DLL, and the installed mq_standin command plays it. The folder is
# removed when everything passed. (NewProjectRefusalTest.cmake has what the command refuses.)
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
set(folder_name "first hour, ~é漢 +!%^=@{}:")
set(project "${work}/${folder_name}")
file(MAKE_DIRECTORY ${work})
# The project finds the package where it was installed, as an author's does.
unset(ENV{MORAVELQUINTARDE_PREFIX})
set(windows_path_limit 259)

function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIR" "COMMAND")
  execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}), in ${ARG_DIR}:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The most characters that the command takes for a name in the project's folder, and the
# longest path that it says the project would make, as its refusal of a longer name states.
string(REPEAT a 200 long_tail)
set(long_name P${long_tail})
execute_process(COMMAND ${CMAKE_COMMAND} -DNAME=${long_name} "-DDIR=${project}" -P ${generator}
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(NOT output MATCHES "at most ([0-9]+) fit in the paths that the project makes in .*: a stand-in test of the project writes (.+), [0-9]+ characters, and Windows takes at most")
  message(FATAL_ERROR "new-plugin states no limit for a name of 201 characters in ${project}:\n${output}")
endif()
set(stated_most ${CMAKE_MATCH_1})
set(stated_longest "${CMAKE_MATCH_2}")

run("new-plugin" DIR ${work} COMMAND ${CMAKE_COMMAND} -DNAME=${name} "-DDIR=${folder_name}" -P ${generator})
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

# The paths that the stand-in tests wrote in their game folders, as Windows sees them: with
# the long name in place of the project's, the longest is the one the command named, and the
# longest name that keeps them all within what Windows takes is the one it stated.
set(game_folders ${project}/build/mingw/mq_standin)
file(GLOB_RECURSE game_files RELATIVE ${game_folders} LIST_DIRECTORIES false "${game_folders}/*")
list(FILTER game_files INCLUDE REGEX "^${name}-")
if(NOT game_files)
  message(FATAL_ERROR "The stand-in tests wrote no files in ${game_folders}/${name}-*")
endif()
string(LENGTH "${name}" name_length)
set(real_most ${windows_path_limit})
set(real_longest "")
set(real_longest_length 0)
foreach(file IN LISTS game_files)
  set(path "Z:${game_folders}/${file}")
  string(REPLACE "${name}" "${long_name}" long_path "${path}")
  string(LENGTH "${long_path}" length)
  if(length GREATER real_longest_length)
    set(real_longest "${long_path}")
    set(real_longest_length ${length})
  endif()
  string(LENGTH "${path}" length)
  string(REPLACE "${name}" "" bare "${path}")
  string(LENGTH "${bare}" bare_length)
  if(NOT length EQUAL bare_length)
    math(EXPR fits "(${windows_path_limit} - ${bare_length}) * ${name_length} / (${length} - ${bare_length})")
    if(fits LESS real_most)
      set(real_most ${fits})
    endif()
  endif()
endforeach()
if(NOT real_longest STREQUAL stated_longest OR NOT real_most EQUAL stated_most)
  message(FATAL_ERROR "new-plugin takes names of up to ${stated_most} characters in ${project}, the longest path of ${long_name} being ${stated_longest}; "
    "the stand-in tests' paths allow ${real_most}, and their longest for that name is ${real_longest}")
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
