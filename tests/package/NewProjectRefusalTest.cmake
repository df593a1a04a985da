# cmake -DPREFIX=<installed package> -DWINE=<wine> -DGENERATOR=<CMake generator> -DWORK=<scratch folder>
#       -P NewProjectRefusalTest.cmake
#
# What the package's new-plugin command refuses, each with its reason, and that it then
# writes nothing and leaves what was there as it was; and the near cases that it takes.
# Names: none, of another form, CMake's own (held against what CMake itself refuses),
# Windows device names (held against Wine's), names too long for the record's author or
# for the paths of the project in its folder; folders: one that holds an author's file,
# hidden or not, or one whose name is a glob pattern of an empty one, a file or link in the
# folder's place, a file that appears in the folder while the command writes, and a path
# with each character that the project cannot take. No project is built here.
cmake_minimum_required(VERSION 3.25)

set(generator ${PREFIX}/share/Moravelquintarde/new-plugin.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# The command with -DNAME=<name>, -DDIR=<folder> (an empty one is none) and the settings
# given, in WORK: its exit code and its output, with every run of blanks one space.
function(new_plugin out_failed out_output name folder)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DNAME=${name}" "-DDIR=${folder}" ${ARGN} -P ${generator}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  set(${out_failed} ${failed} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(fail text)
  set(failures ${failures} "${text}" PARENT_SCOPE)
endfunction()

# Refused with the text given, leaving no folder where there was none.
function(expect_refused name folder expected)
  get_filename_component(path "${folder}" ABSOLUTE BASE_DIR ${WORK})
  set(was_there FALSE)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    set(was_there TRUE)
  endif()
  new_plugin(failed output "${name}" "${folder}" ${ARGN})
  string(FIND "${output}" "${expected}" found)
  if(NOT failed OR found EQUAL -1)
    fail("new-plugin with NAME '${name}', DIR '${folder}' ${ARGN} was to be refused with \"${expected}\"; it said (${failed}): ${output}")
  elseif(NOT was_there AND EXISTS "${path}")
    fail("new-plugin with NAME '${name}', DIR '${folder}' refused, and still made ${path}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

function(expect_written name folder)
  new_plugin(failed output "${name}" "${folder}" ${ARGN})
  get_filename_component(path "${folder}" ABSOLUTE BASE_DIR ${WORK})
  if(failed OR NOT EXISTS "${path}/CMakeLists.txt")
    fail("new-plugin with NAME '${name}', DIR '${folder}' ${ARGN} was to write a project; it said (${failed}): ${output}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# Every file in a folder, hidden ones too, as "<path>=<content>".
function(folder_state out folder)
  string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${folder}")
  file(GLOB_RECURSE files RELATIVE "${folder}" LIST_DIRECTORIES true "${pattern}/*")
  set(state "")
  foreach(file IN LISTS files)
    if(IS_DIRECTORY "${folder}/${file}")
      list(APPEND state "${file}/")
    else()
      file(READ "${folder}/${file}" content)
      list(APPEND state "${file}=${content}")
    endif()
  endforeach()
  list(SORT state)
  set(${out} "${state}" PARENT_SCOPE)
endfunction()

# Names: none, and of another form than a CMake target's and a file's.
expect_refused("" "unnamed" "NAME is required, the plug-in's name")
foreach(name IN ITEMS "My Plugin" 1Plugin _Plugin Plug-in)
  expect_refused("${name}" "" "NAME '${name}' is no plug-in name: it becomes a CMake target and the file ${name}.dll, so it takes a letter")
endforeach()

# CMake's own target names, and its variables' prefix, which project(<name>) would take.
set(reserved all ALL_BUILD help install INSTALL preinstall clean edit_cache rebuild_cache ZERO_CHECK test RUN_TESTS
  package PACKAGE package_source)
foreach(name IN LISTS reserved)
  expect_refused(${name} "" "NAME '${name}' is the name of a target that CMake reserves for its own")
endforeach()
foreach(name IN ITEMS CMAKE cmake CMake_Tools)
  expect_refused(${name} "" "NAME '${name}' would make the project's variables, as ${name}_VERSION, variables of CMake's own")
endforeach()
# CMake compares target names with case, and reserves CMAKE_ alone.
foreach(name IN ITEMS Test ALL Install Help Clean CMakeTools)
  expect_written(${name} ${name})
endforeach()
# What CMake itself refuses as a target, of the names above and a few more: every one of them
# is refused by the command.
set(probe ${WORK}/target-probe)
set(candidates ${reserved} Test ALL Install Help Clean Package list_install_components NightlyMemoryCheck Continuous)
string(REPLACE ";" " " candidates_text "${candidates}")
file(WRITE ${probe}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(TargetProbe LANGUAGES NONE)
enable_testing()
include(CPack)
foreach(name IN ITEMS ${candidates_text})
  add_library(\${name} INTERFACE)
endforeach()
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${probe}/build -G ${GENERATOR} OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCHALL "The target name \"[A-Za-z_]+\" is reserved" refused_by_cmake "${output}")
list(TRANSFORM refused_by_cmake REPLACE "The target name \"([A-Za-z_]+)\" is reserved" "\\1")
if(NOT refused_by_cmake)
  fail("CMake refused none of ${candidates_text} as a target, which it does with all:\n${output}")
endif()
foreach(name IN LISTS refused_by_cmake)
  if(NOT name IN_LIST reserved)
    fail("CMake refuses the target name ${name}, which new-plugin takes as a plug-in's name")
  endif()
endforeach()

# Windows device names, in any case, against what Wine takes for a device: `if exist` is
# true for a device's name with any extension, without opening it.
set(device_candidates CON PRN AUX NUL con Nul pRn aUx CONX COM10 NULL)
foreach(digit RANGE 9)
  list(APPEND device_candidates COM${digit} LPT${digit})
endforeach()
list(APPEND device_candidates com1 Lpt9)
set(batch "@echo off\r\n")
foreach(name IN LISTS device_candidates)
  string(APPEND batch "if exist ${name}.dll (echo ${name} device) else (echo ${name} file)\r\n")
endforeach()
set(devices_folder ${WORK}/devices)
file(WRITE ${devices_folder}/devices.cmd "${batch}")
execute_process(COMMAND ${WINE} cmd /c devices.cmd WORKING_DIRECTORY ${devices_folder} OUTPUT_VARIABLE answers ERROR_QUIET TIMEOUT 300)
string(REPLACE "\r" "" answers "${answers}")
foreach(name IN LISTS device_candidates)
  if(answers MATCHES "(^|\n)${name} device\n")
    expect_refused(${name} "" "NAME '${name}' is a Windows device name: Windows takes ${name}.dll, ${name}.log and the folder ${name} for the device")
  elseif(answers MATCHES "(^|\n)${name} file\n")
    expect_written(${name} device-${name})
  else()
    fail("Wine did not tell whether ${name}.dll is a device:\n${answers}")
  endif()
endforeach()

# Names too long for the paths the project makes, with the folder named after the plug-in
# or given: refused past the limit stated for the folder, and taken at it. Then an author
# too long for the record, named as the author (the default, "The <name> authors", never is).
string(REPEAT a 244 long_tail)
expect_refused(P${long_tail} "" "NAME has 245 characters, and at most ")
set(limit_folder ${WORK}/limit)
new_plugin(failed output P${long_tail} ${limit_folder})
if(NOT output MATCHES "NAME has 245 characters, and at most ([0-9]+) fit in the paths that the project makes in ${limit_folder}: a stand-in test of the project writes Z:${limit_folder}/")
  fail("new-plugin states no limit for a name of 245 characters in ${limit_folder}: ${output}")
else()
  set(most ${CMAKE_MATCH_1})
  math(EXPR tail_length "${most} - 1")
  math(EXPR past "${most} + 1")
  string(REPEAT a ${tail_length} tail)
  expect_refused(P${tail}a ${limit_folder} "NAME has ${past} characters, and at most ${most} fit")
  expect_written(P${tail} ${limit_folder})
endif()
string(REPEAT a 256 long_author)
expect_refused(Named "" "AUTHOR is longer than the record's 255 bytes" "-DAUTHOR=${long_author}")
string(SUBSTRING "${long_author}" 1 -1 longest_author)
expect_written(Named longest-author "-DAUTHOR=${longest_author}")
expect_refused(Named "" "AUTHOR holds a line break or another control character" "-DAUTHOR=An\nauthor")
string(REPEAT d 240 long_folder)
expect_refused(Named ${long_folder} "the project's folder ${WORK}/${long_folder} has too long a path: a stand-in test of the project writes Z:${WORK}/${long_folder}/build/mingw/mq_standin/Named-1.15.216/")

# Folders that hold something, a hidden entry alone too, and a folder whose name is a glob
# pattern that an empty one matches: refused, and left as they were.
set(author_file "the author's own\n")
set(occupied_folders occupied hidden-file hidden-folder "glob[1]")
file(WRITE ${WORK}/occupied/notes.txt "${author_file}")
file(WRITE ${WORK}/hidden-file/.gitignore "${author_file}")
file(WRITE ${WORK}/hidden-folder/.git/HEAD "${author_file}")
file(WRITE "${WORK}/glob[1]/CMakeLists.txt" "${author_file}")
file(MAKE_DIRECTORY ${WORK}/glob1)
foreach(folder IN LISTS occupied_folders)
  folder_state(before "${WORK}/${folder}")
  expect_refused(Named "${folder}" "${WORK}/${folder} is not empty (it holds ")
  folder_state(after "${WORK}/${folder}")
  if(NOT after STREQUAL before)
    fail("new-plugin changed ${WORK}/${folder}, which it refused: it held ${before}, it holds ${after}")
  endif()
endforeach()
folder_state(glob_match ${WORK}/glob1)
if(glob_match)
  fail("new-plugin wrote into ${WORK}/glob1 for the folder glob[1]: ${glob_match}")
endif()

# A file, a link to an empty folder and a link to nothing, where the folder would go.
file(WRITE ${WORK}/a-file "${author_file}")
file(MAKE_DIRECTORY ${WORK}/linked)
file(CREATE_LINK ${WORK}/linked ${WORK}/link SYMBOLIC)
file(CREATE_LINK ${WORK}/nowhere ${WORK}/dangling SYMBOLIC)
expect_refused(Named a-file "${WORK}/a-file is a file")
file(READ ${WORK}/a-file content)
if(NOT content STREQUAL author_file)
  fail("new-plugin changed ${WORK}/a-file, which it refused: ${content}")
endif()
expect_refused(Named link "${WORK}/link is a link")
expect_refused(Named dangling "${WORK}/dangling is a link")
folder_state(linked ${WORK}/linked)
if(linked OR EXISTS ${WORK}/nowhere)
  fail("new-plugin wrote through a link it refused: ${WORK}/linked holds ${linked}; ${WORK}/nowhere exists")
endif()

# A file that appears in the folder after the command found it new: a copy of the command
# whose templates begin with a pipe, so that it waits after its checks for the file to be
# made. The file stays as it is, and what the command wrote is taken back.
set(copy ${WORK}/package-copy)
file(COPY ${PREFIX}/share/Moravelquintarde DESTINATION ${copy})
set(wait ${copy}/Moravelquintarde/new-plugin/+wait)
execute_process(COMMAND mkfifo ${wait} RESULT_VARIABLE failed)
if(failed)
  fail("mkfifo ${wait} failed")
endif()
set(appearing ${WORK}/appearing)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DNAME=Named -DDIR=${appearing} -P ${copy}/Moravelquintarde/new-plugin.cmake
  COMMAND sh -c "exec 3>\"$1\" && mkdir -p \"$2\" && printf %s \"$3\" >\"$2/CMakeLists.txt\" && echo >&3" sh ${wait} ${appearing} "${author_file}"
  RESULTS_VARIABLE results OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 300)
string(REGEX REPLACE "[ \n]+" " " output "${output}")
folder_state(appeared ${appearing})
list(FILTER appeared EXCLUDE REGEX "/$")
if(NOT results MATCHES "^[1-9][0-9]*;0$" OR NOT output MATCHES "${appearing}/CMakeLists.txt appeared while the project was written"
    OR NOT appeared STREQUAL "CMakeLists.txt=${author_file}")
  fail("new-plugin was to refuse, keeping ${appearing}/CMakeLists.txt that appeared meanwhile and taking back its own files; it ended with ${results} and said: ${output}\nThe folder holds: ${appeared}")
endif()

# Characters that the project cannot take in its folder's path, by their codes, with the
# words of each refusal; and names that end in '.' or ' ', which Windows drops.
set(characters
  "1 9 10" "a control character"
  "59" "which CMake reads as the end of a list item"
  "34 35 60 62" "which CMake takes in no path of a file it makes"
  "36 38 39 40 41 91 93 96 124" "which the resource compiler's shell reads as its own syntax"
  "42 63" "which Windows takes in no path"
  "92" "which CMake reads as a folder separator")
while(characters)
  list(POP_FRONT characters codes expected)
  string(REPLACE " " ";" codes "${codes}")
  foreach(code IN LISTS codes)
    string(ASCII ${code} character)
    expect_refused(Named "bad${character}path" "${expected}")
  endforeach()
endwhile()
foreach(folder IN ITEMS "dotted./project" "spaced /project" "dotted.")
  expect_refused(Named "${folder}" "whose last '.' or ' ' Windows drops")
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message("new-plugin refused every name and folder that would not make a working project, leaving what was there as it was")
