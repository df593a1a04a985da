# mq_add_plugin(<name> AUTHOR <author> [VERSION <a.b.c[.d]>] [DESCRIPTION <text>]
#               [COPYRIGHT <text>] [ADDRESS_INDEPENDENCE <bit>...]
#               [STRUCTURE_INDEPENDENCE <bit>...] [RELEASE_FILES <file>...]
#               SOURCES <file>...)
#
# A script-extender plug-in: the DLL <name>.dll, linked with mq::framework and the
# static runtime, so that it needs nothing beside it. Supplies what the host and
# Windows read from the file: the exported record SFSEPlugin_Version (the name, the
# author, the packed version and the independence bits) and the version resource (file
# and product version, FileDescription, CompanyName <author>, LegalCopyright,
# InternalName, OriginalFilename and ProductName), and the framework's notice, which its
# licence asks every copy to carry, as the resource NOTICES (RCDATA, UTF-8 text) that
# versionlib plugin shows. The plug-in's sources bring its load entry, SFSEPlugin_Load.
#
# DESCRIPTION defaults to the name; DESCRIPTION "" leaves FileDescription empty.
# COPYRIGHT defaults to the "Copyright (c) <year> <holder>" line of the project's LICENSE
# file, and without one to the current year (SOURCE_DATE_EPOCH's, when set) and the author. Without a build type the plug-in is
# still optimised.
#
# With mingw, also the release a player installs: the target <name>_release makes
# <MQ_DIST_DIR>/<name>-<version>.zip (MQ_DIST_DIR: dist/ in the project's source folder),
# holding Data/SFSE/Plugins/<name>.dll, stripped, and the RELEASE_FILES (the author's
# readme, licence and the like; relative to the current source folder) in
# Data/SFSE/Plugins/<name>/, a folder the host never loads from, where a mod manager
# deploys them with the DLL and nothing of the game's lies; beside it <name>-<version>.debug,
# the debug information the DLL names through a debug link, for reading a player's crash
# report. The stripped DLL and the archive are made in the build tree with every build
# (<name>_release_files). The target's properties: MQ_RELEASE_DLL, the stripped DLL;
# MQ_RELEASE_ARCHIVE, the archive <name>_release puts in MQ_DIST_DIR; MQ_RELEASE_CHECK,
# the command that checks the build tree's archive. <name>_release refuses a build that is
# not optimised (build type Debug, or flags without -O or ending with -O0).
#
# VERSION defaults to the project's version: a.b.c or a.b.c.d (a or a.b taken too, the
# missing parts 0), within the record's 8, 8, 12 and 4 bits. The bits are the names of
# SFSE::PluginVersionRecord's address_independence_bits and structure_independence_bits;
# by default the address library of format 2 and the layout of 1.14.70, the game
# builds 1.14.70 and 1.14.74. The project enables the RC language for the resource.

# mq_path_free(<target> <PRIVATE|INTERFACE> [<folder>...])
#
# Keeps the build machine out of what the target builds: the compiler writes every path
# below the project's source and build folders (and the folders given) relative to them,
# as "./plugin/Plugin.cpp", in the code's own texts (source locations, so fatal reports)
# and in the debug information alike; the linker leaves the time stamp out of the image
# header. Two builds of one commit in two folders then give the same bytes. mq_add_plugin
# applies it to every plug-in, for the project that calls it.
function(mq_path_free target scope)
  if(MSVC)
    return()
  endif()
  # The compiler applies the last map that fits, and a folder sorts before the folders
  # inside it: a build folder inside the sources is mapped as itself.
  set(folders ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${ARGN})
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  foreach(folder IN LISTS folders)
    target_compile_options(${target} ${scope} $<$<COMPILE_LANGUAGE:C,CXX,ASM>:-ffile-prefix-map=${folder}=.>)
  endforeach()
  if(WIN32)
    target_link_options(${target} ${scope} LINKER:--no-insert-timestamp)
  endif()
endfunction()

function(_mq_record_bits out kind)
  if(kind STREQUAL "address_independence")
    set(known signatures address_library_format_2 address_library_format_5)
  else()
    set(known no_structures initial_layout layout_1_8_86 layout_1_14_70)
  endif()
  set(expression "")
  foreach(bit IN LISTS ARGN)
    if(NOT bit IN_LIST known)
      list(JOIN known ", " known_text)
      message(FATAL_ERROR "mq_add_plugin: ${kind} bit '${bit}' is not one of ${known_text}")
    endif()
    list(APPEND expression "SFSE::PluginVersionRecord::${kind}_bits::${bit}")
  endforeach()
  list(JOIN expression " | " expression)
  set(${out} ${expression} PARENT_SCOPE)
endfunction()

# The version's four parts, the missing ones 0, each checked against what the record
# holds: 8-bit major, 8-bit minor, 12-bit patch and 4-bit build.
set(_mq_version_forms "a.b.c or a.b.c.d of decimal numbers (a and b up to 255, c up to 4095, d up to 15; a or a.b is taken too, the missing parts 0)")

function(_mq_version_parts out name version)
  set(limits 255 255 4095 15)
  if(version STREQUAL "")
    message(FATAL_ERROR "mq_add_plugin: ${name} has no version. Give the project one, project(${PROJECT_NAME} VERSION 1.0.0 ...), "
      "which every plug-in of the project takes, or the plug-in one of its own, mq_add_plugin(${name} VERSION 1.0.0 ...): ${_mq_version_forms}")
  endif()
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "mq_add_plugin: VERSION '${version}' is not a version: ${_mq_version_forms}")
  endif()
  string(REPLACE "." ";" parts ${version})
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(index RANGE 3)
    list(GET parts ${index} part)
    list(GET limits ${index} limit)
    if(part GREATER limit)
      message(FATAL_ERROR "mq_add_plugin: VERSION '${version}': part ${part} is above ${limit}, the most the record can hold there")
    endif()
  endforeach()
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

# The copyright notice of the version resource.
function(_mq_copyright out author)
  set(license ${PROJECT_SOURCE_DIR}/LICENSE)
  if(EXISTS ${license})
    file(STRINGS ${license} notice REGEX "^Copyright " LIMIT_COUNT 1)
  endif()
  if(NOT notice)
    string(TIMESTAMP year "%Y" UTC)
    set(notice "Copyright (c) ${year} ${author}")
  endif()
  set(${out} "${notice}" PARENT_SCOPE)
endfunction()

# A text as a C++ string literal.
function(_mq_cxx_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A text as a resource-script string literal.
function(_mq_rc_text out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The framework's notice as the body of a resource-script RCDATA block: one string for
# each line, its line break kept.
function(_mq_rc_notice out)
  if(NOT MQ_FRAMEWORK_NOTICE OR NOT EXISTS "${MQ_FRAMEWORK_NOTICE}")
    message(FATAL_ERROR "mq_add_plugin: the framework's notice '${MQ_FRAMEWORK_NOTICE}' is missing: find the package with find_package(Moravelquintarde CONFIG), which sets MQ_FRAMEWORK_NOTICE")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MQ_FRAMEWORK_NOTICE})
  file(READ ${MQ_FRAMEWORK_NOTICE} text)
  string(REPLACE "\\" "\\\\" text "${text}")
  _mq_rc_text(text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\\n\",\n  \"" text "${text}")
  set(${out} "  \"${text}\\n\"" PARENT_SCOPE)
endfunction()

# A text of the record: at most 255 bytes and a terminating zero.
function(_mq_record_text what text)
  string(LENGTH "${text}" length)
  if(length GREATER 255)
    message(FATAL_ERROR "mq_add_plugin: ${what} '${text}' is longer than the record's 255 bytes")
  endif()
endfunction()

set(_mq_release_scripts ${CMAKE_CURRENT_LIST_DIR})

# The files an author adds to the release, each copied into <dir>/<folder>; their entries
# in the archive go to <out>. Two files of one name, even in different cases, would be
# one file on Windows: refused.
function(_mq_release_files out name dir folder)
  set(entries "")
  set(names "")
  foreach(file IN LISTS ARGN)
    get_filename_component(file "${file}" ABSOLUTE)
    if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
      message(FATAL_ERROR "mq_add_plugin: ${name}: RELEASE_FILES: ${file} is not a file; give files that exist, relative to ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    get_filename_component(file_name ${file} NAME)
    string(TOLOWER ${file_name} same)
    if(same IN_LIST names)
      message(FATAL_ERROR "mq_add_plugin: ${name}: RELEASE_FILES: two files are named ${file_name}, which would be one file in ${folder}; rename one")
    endif()
    list(APPEND names ${same})
    add_custom_command(OUTPUT ${dir}/${folder}/${file_name}
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${dir}/${folder}/${file_name}
      DEPENDS ${file}
      COMMENT "Adding ${file_name} to the release of ${name}"
      VERBATIM)
    list(APPEND entries ${folder}/${file_name})
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# The build types whose plug-in is compiled without optimisation: their flags and the
# project's give no -O, or end with -O0. Without a build type mq_add_plugin adds -O2.
function(_mq_unoptimised_configs out)
  set(configs ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
  set(unoptimised "")
  foreach(config IN LISTS configs)
    string(TOUPPER "${config}" upper)
    set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${flags}")
    list(POP_BACK levels level)
    string(STRIP "${level}" level)
    if(level STREQUAL "" OR level STREQUAL "-O0")
      list(APPEND unoptimised ${config})
    endif()
  endforeach()
  set(${out} ${unoptimised} PARENT_SCOPE)
endfunction()

# A script for the release to run first, with -DCONFIG=<build type>: it refuses the
# release of an unoptimised build, which suits a debugger and not players.
function(_mq_write_optimised_check script name)
  _mq_unoptimised_configs(unoptimised)
  set(refusal "${name}_release: ${name}.dll of build type \${CONFIG} is compiled without optimisation, for a debugger, not for players. "
    "Make the release from an optimised build: configure it with -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo.")
  string(JOIN "" refusal ${refusal})
  file(CONFIGURE OUTPUT ${script} CONTENT [=[
# Written by mq_add_plugin: the build types whose plug-in is not optimised.
cmake_minimum_required(VERSION 3.25)
set(unoptimised "@unoptimised@")
if(NOT CONFIG STREQUAL "" AND CONFIG IN_LIST unoptimised)
  message(FATAL_ERROR "@refusal@")
endif()
]=] @ONLY)
endfunction()

function(_mq_add_release name version)
  set(MQ_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the release targets put the archives and the debug information")
  find_program(MQ_ZIP zip)
  if(NOT MQ_ZIP)
    message(FATAL_ERROR "mq_add_plugin: zip not found, which makes the release archive: install it (Debian's zip)")
  endif()
  set(release_name ${name}-${version})
  # The folder under the game's that the host loads plug-ins from.
  set(plugins Data/SFSE/Plugins)
  set(entry ${plugins}/${name}.dll)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_release)
  set(dll ${dir}/${entry})
  set(debug ${dir}/${release_name}.debug)
  set(archive ${dir}/${release_name}.zip)
  _mq_release_files(added ${name} ${dir} ${plugins}/${name} ${ARGN})
  set(entries ${entry} ${added})
  list(TRANSFORM added PREPEND ${dir}/)
  # The check is kept as a list of its words: its list of entries is one word.
  string(REPLACE ";" "\\;" entries_word "${entries}")
  set(check ${CMAKE_COMMAND} -DARCHIVE=${archive} "-DENTRIES=${entries_word}" -DDLL=${dll}
    -DDEBUG=${debug} -DLINKED=$<TARGET_FILE:${name}> -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR}
    -P ${_mq_release_scripts}/CheckRelease.cmake)

  # objcopy writes a new time stamp into the image header, unless SOURCE_DATE_EPOCH gives
  # one: 0, no time stamp, as the linker leaves it.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(OUTPUT ${dll} ${debug}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/${plugins}
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${name}> ${debug}
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${debug} $<TARGET_FILE:${name}> ${dll}
    DEPENDS ${name}
    COMMENT "Stripping ${name}.dll; its debug information goes to ${release_name}.debug")
  # Made at every build, since the commit's date is the entry's: the archive changes only
  # when its bytes do.
  add_custom_target(${name}_release_archive ALL
    COMMAND ${CMAKE_COMMAND} -DZIP=${MQ_ZIP} -DARCHIVE=${archive} "-DENTRIES=${entries}" -DSOURCE=${PROJECT_SOURCE_DIR}
      -P ${_mq_release_scripts}/Archive.cmake
    WORKING_DIRECTORY ${dir}
    BYPRODUCTS ${archive}
    DEPENDS ${dll} ${added}
    COMMENT "Archiving ${release_name}.zip"
    VERBATIM)
  add_custom_target(${name}_release_files ALL DEPENDS ${dll})
  add_dependencies(${name}_release_files ${name}_release_archive)

  set(dist_files ${MQ_DIST_DIR}/${release_name}.zip ${MQ_DIST_DIR}/${release_name}.debug)
  set(optimised_check ${dir}/CheckOptimised.cmake)
  _mq_write_optimised_check(${optimised_check} ${name})
  add_custom_command(OUTPUT ${dist_files}
    COMMAND ${CMAKE_COMMAND} -DCONFIG=$<CONFIG> -P ${optimised_check}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MQ_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${archive} ${debug} ${MQ_DIST_DIR}
    DEPENDS ${archive} ${debug}
    COMMENT "Copying ${release_name}.zip and its debug information to ${MQ_DIST_DIR}")
  add_custom_target(${name}_release
    COMMAND ${check}
    COMMAND ${CMAKE_COMMAND} -E echo "release archive: ${MQ_DIST_DIR}/${release_name}.zip"
    COMMAND ${CMAKE_COMMAND} -E echo "debug information, linked from the DLL: ${MQ_DIST_DIR}/${release_name}.debug"
    DEPENDS ${dist_files}
    COMMENT "Checking the release of ${name}"
    VERBATIM)
  add_dependencies(${name}_release ${name}_release_files)
  set_target_properties(${name} PROPERTIES MQ_RELEASE_DLL ${dll} MQ_RELEASE_ARCHIVE ${MQ_DIST_DIR}/${release_name}.zip MQ_RELEASE_CHECK "${check}")
endfunction()

function(mq_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "AUTHOR;VERSION;DESCRIPTION;COPYRIGHT" "ADDRESS_INDEPENDENCE;STRUCTURE_INDEPENDENCE;RELEASE_FILES;SOURCES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mq_add_plugin: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT WIN32)
    message(FATAL_ERROR "mq_add_plugin: a plug-in is a Windows DLL; configure with a Windows compiler or toolchain")
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT RC IN_LIST languages)
    message(FATAL_ERROR "mq_add_plugin: the version resource needs the RC language: project(... LANGUAGES CXX RC)")
  endif()
  if(NOT ARG_AUTHOR)
    message(FATAL_ERROR "mq_add_plugin: AUTHOR is required")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "mq_add_plugin: SOURCES are required: at least the one with SFSEPlugin_Load")
  endif()
  if(NOT DEFINED ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  # A keyword given an empty value leaves its variable undefined: an empty DESCRIPTION is
  # told from none by the keyword itself.
  if(NOT DEFINED ARG_DESCRIPTION AND NOT "DESCRIPTION" IN_LIST ARGN)
    set(ARG_DESCRIPTION ${name})
  endif()
  if(NOT ARG_COPYRIGHT)
    _mq_copyright(ARG_COPYRIGHT "${ARG_AUTHOR}")
  endif()
  if(NOT DEFINED ARG_ADDRESS_INDEPENDENCE)
    set(ARG_ADDRESS_INDEPENDENCE address_library_format_2)
  endif()
  if(NOT DEFINED ARG_STRUCTURE_INDEPENDENCE)
    set(ARG_STRUCTURE_INDEPENDENCE layout_1_14_70)
  endif()
  _mq_record_text(name "${name}")
  _mq_record_text(AUTHOR "${ARG_AUTHOR}")

  _mq_version_parts(parts ${name} "${ARG_VERSION}")
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  list(GET parts 3 build)
  math(EXPR MQ_PLUGIN_PACKED_VERSION "(${major} << 24) | (${minor} << 16) | (${patch} << 4) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  set(MQ_PLUGIN_VERSION_TEXT "${major}.${minor}.${patch}.${build}")
  set(MQ_PLUGIN_VERSION_COMMAS "${major},${minor},${patch},${build}")
  _mq_record_bits(MQ_PLUGIN_ADDRESS_BITS address_independence ${ARG_ADDRESS_INDEPENDENCE})
  _mq_record_bits(MQ_PLUGIN_STRUCTURE_BITS structure_independence ${ARG_STRUCTURE_INDEPENDENCE})

  # Texts as C++ and resource-script string literals.
  _mq_cxx_text(MQ_PLUGIN_NAME_CXX "${name}")
  _mq_cxx_text(MQ_PLUGIN_AUTHOR_CXX "${ARG_AUTHOR}")
  _mq_rc_text(MQ_PLUGIN_NAME_RC "${name}")
  _mq_rc_text(MQ_PLUGIN_DESCRIPTION_RC "${ARG_DESCRIPTION}")
  _mq_rc_text(MQ_PLUGIN_AUTHOR_RC "${ARG_AUTHOR}")
  _mq_rc_text(MQ_PLUGIN_COPYRIGHT_RC "${ARG_COPYRIGHT}")
  _mq_rc_notice(MQ_PLUGIN_NOTICE_RC)

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_plugin)
  set(templates ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  configure_file(${templates}/PluginVersionRecord.cpp.in ${generated}/PluginVersionRecord.cpp @ONLY)
  configure_file(${templates}/PluginVersion.rc.in ${generated}/PluginVersion.rc @ONLY)
  configure_file(${templates}/PluginNotice.rc.in ${generated}/PluginNotice.rc @ONLY)

  add_library(${name} SHARED ${ARG_SOURCES} ${generated}/PluginVersionRecord.cpp ${generated}/PluginVersion.rc ${generated}/PluginNotice.rc)
  target_link_libraries(${name} PRIVATE mq::framework)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  # The framework's headers, as installed, are paths of the author's machine too.
  get_target_property(framework_headers mq::neutral INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(framework_imported mq::neutral IMPORTED)
  if(NOT framework_imported)
    set(framework_headers)
  endif()
  # Its header sets add the same folder once more, as a build-only expression.
  list(FILTER framework_headers EXCLUDE REGEX "^\\$<")
  mq_path_free(${name} PRIVATE ${framework_headers})
  if(MSVC)
    set_target_properties(${name} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    # Sections laid out in the file as in memory, on page boundaries: a loader can then map
    # them from the file where 512-byte alignment, ld's and LLD's default, makes Wine read
    # each one into fresh pages, which more than doubles the time the DLL takes to load.
    # MSVC's linker aligns at 512 bytes too by default (/FILEALIGN), left as it is there.
    target_link_options(${name} PRIVATE LINKER:--file-alignment,0x1000)
    if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
      target_compile_options(${name} PRIVATE -O2)
    endif()
  endif()
  # MSVC writes its debug information to a PDB of its own; its release is not made here.
  if(MINGW)
    _mq_add_release(${name} ${ARG_VERSION} ${ARG_RELEASE_FILES})
  endif()
endfunction()

# The Wine of the project's stand-in tests: a prefix of its own under the build tree, with
# a home folder beside it for its Documents, so that neither the user's prefix nor their
# Documents see the tests. Two tests, made once for the project, start its server before the
# stand-in tests and end it after them; the environment of the stand-in tests is returned.
function(_mq_standin_wine out emulator)
  set(wine_dir ${CMAKE_BINARY_DIR}/mq_standin/wine)
  set(environment "WINEPREFIX=${wine_dir}/prefix" "HOME=${wine_dir}/home" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
  set(fixture mq_standin_wine)
  get_property(made GLOBAL PROPERTY MQ_STANDIN_WINE_TESTS)
  if(NOT made)
    list(GET emulator 0 wine)
    get_filename_component(wine_folder ${wine} DIRECTORY)
    find_program(MQ_WINESERVER NAMES wineserver wineserver64 HINTS ${wine_folder} PATHS /usr/lib/wine DOC "Wine's server, for the stand-in tests")
    if(NOT MQ_WINESERVER)
      message(FATAL_ERROR "mq_add_plugin_test: Wine's server (wineserver) is not found beside ${wine}: give it as MQ_WINESERVER")
    endif()
    foreach(action IN ITEMS start stop)
      add_test(NAME mq_standin.wine.${action}
        COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DWINE=${wine} -DWINESERVER=${MQ_WINESERVER} -P ${_mq_release_scripts}/StandinWine.cmake)
      set_tests_properties(mq_standin.wine.${action} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
    endforeach()
    set_tests_properties(mq_standin.wine.start PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(mq_standin.wine.stop PROPERTIES FIXTURES_CLEANUP ${fixture})
    set_property(GLOBAL PROPERTY MQ_STANDIN_WINE_TESTS TRUE)
  endif()
  set(${out} "${environment}" PARENT_SCOPE)
endfunction()

# mq_add_plugin_test(<target> [BUILDS <a.b.c[.d]>...] [EXPECT_REFUSED <a.b.c[.d]>...]
#                    [EXPECT_LOG <regex>...] [EXPECT_OUTPUT <regex>...]
#                    [STORE steam|microsoft-store] [LIBRARY <file>] [ANY_BUILD]
#                    [MAX_LOAD_MS <ms>])
#
# One ctest test for each build, "<target>.standin.<build>": the stand-in game of that
# build (mq::standin, installed with the package) loads the plug-in as the script extender
# would, under the cross toolchain's emulator (Wine) on Linux and directly on Windows.
# On each build of BUILDS the host must load the plug-in, its load entry answer true, no
# message box end the game, its log hold a match of every EXPECT_LOG regex and a line that
# the game printed (the game script's, "game round 1: vtable answered 7") a match of every
# EXPECT_OUTPUT regex (ECMAScript syntax; a regex holding ';' splits in two). On each
# build of EXPECT_REFUSED
# the host must refuse the plug-in. Each build is one of the game's real builds, unless
# ANY_BUILD says that made-up ones are meant too, and is listed once. STORE (default steam)
# is the game's store; LIBRARY an address-library file that stands in for the one the host
# writes for each build. MAX_LOAD_MS, a whole number of milliseconds above 0, bounds the
# load entry's time on each build of BUILDS (mq_standin's --max-load-ms). A failing test
# names the build, the host's decision and each expectation that failed; a run in which
# mq_standin printed no verdict fails, whatever its exit code. Each test plays in a game folder of its own under
# mq_standin/ in the current build folder. On Linux the tests run under Wine, found as the
# installed mq_standin command finds it, in a Wine prefix of the project's own,
# mq_standin/wine/prefix in the top build folder (its Documents, where the logs go, is
# mq_standin/wine/home), started by the test mq_standin.wine.start and ended by
# mq_standin.wine.stop. A package without the stand-in (an MSVC build)
# leaves the tests out, with a warning.
function(mq_add_plugin_test target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "ANY_BUILD" "STORE;LIBRARY;MAX_LOAD_MS" "BUILDS;EXPECT_REFUSED;EXPECT_LOG;EXPECT_OUTPUT")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mq_add_plugin_test: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  # As mq_standin takes --max-load-ms: whole milliseconds, from 1 to a day's.
  list(FIND ARG_KEYWORDS_MISSING_VALUES MAX_LOAD_MS bound_without_value)
  if(DEFINED ARG_MAX_LOAD_MS OR NOT bound_without_value EQUAL -1)
    if(NOT ARG_MAX_LOAD_MS MATCHES "^[0-9]+$" OR ARG_MAX_LOAD_MS MATCHES "^0+$" OR ARG_MAX_LOAD_MS GREATER 86400000)
      message(FATAL_ERROR "mq_add_plugin_test: ${target}: MAX_LOAD_MS takes a whole number of milliseconds from 1 to 86400000, not \"${ARG_MAX_LOAD_MS}\"")
    endif()
  endif()
  if(NOT ARG_BUILDS AND NOT ARG_EXPECT_REFUSED)
    message(FATAL_ERROR "mq_add_plugin_test: give the game builds to test on, BUILDS or EXPECT_REFUSED")
  endif()
  # One test per build: a build listed twice, in either list or in both, or once with and
  # once without its build part of 0, is named before add_test would refuse its test name.
  set(seen "")
  set(seen_as "")
  set(seen_in "")
  foreach(kind IN ITEMS BUILDS EXPECT_REFUSED)
    foreach(build IN LISTS ARG_${kind})
      string(REGEX REPLACE "^([^.]+\\.[^.]+\\.[^.]+)\\.0$" "\\1" same "${build}")
      list(FIND seen "${same}" earlier)
      if(NOT earlier EQUAL -1)
        list(GET seen_as ${earlier} first_text)
        list(GET seen_in ${earlier} first_kind)
        if(first_kind STREQUAL kind)
          set(where "twice in ${kind}")
        else()
          set(where "in ${first_kind} and in ${kind}")
        endif()
        if(NOT first_text STREQUAL build)
          string(APPEND where " (${first_text} and ${build} are one build)")
        endif()
        message(FATAL_ERROR "mq_add_plugin_test: ${target}: game build ${build} is listed ${where}; give each build once")
      endif()
      list(APPEND seen "${same}")
      list(APPEND seen_as "${build}")
      list(APPEND seen_in "${kind}")
    endforeach()
  endforeach()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "mq_add_plugin_test: ${target} is not a target; make it with mq_add_plugin first")
  endif()
  if(TARGET mq::standin)
    set(standin mq::standin)
  elseif(TARGET mq_standin)
    set(standin mq_standin)
  else()
    message(WARNING "mq_add_plugin_test: this build of the framework has no stand-in game (it is built with mingw-w64 only): the stand-in tests of ${target} are left out")
    return()
  endif()
  # Wine starts a program given by its Unix path; the paths it hands the program are
  # reached through drive Z:.
  set(runner "")
  set(drive "")
  set(wine_environment "")
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
      message(WARNING "mq_add_plugin_test: no Wine found to run the stand-in game (wine64, /usr/lib/wine/wine64 or wine; on Debian: apt-get install wine64): the stand-in tests of ${target} are left out")
      return()
    endif()
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(drive Z:)
    _mq_standin_wine(wine_environment "${runner}")
  endif()
  set(options "")
  if(ARG_STORE)
    list(APPEND options --store ${ARG_STORE})
  endif()
  if(ARG_LIBRARY)
    get_filename_component(library "${ARG_LIBRARY}" ABSOLUTE)
    list(APPEND options --library "${drive}${library}")
  endif()
  if(ARG_ANY_BUILD)
    list(APPEND options --any-build)
  endif()
  set(expect_played "")
  if(DEFINED ARG_MAX_LOAD_MS)
    list(APPEND expect_played --max-load-ms ${ARG_MAX_LOAD_MS})
  endif()
  foreach(regex IN LISTS ARG_EXPECT_LOG)
    list(APPEND expect_played --expect-log "${regex}")
  endforeach()
  foreach(regex IN LISTS ARG_EXPECT_OUTPUT)
    list(APPEND expect_played --expect-output "${regex}")
  endforeach()

  foreach(kind IN ITEMS BUILDS EXPECT_REFUSED)
    foreach(build IN LISTS ARG_${kind})
      if(kind STREQUAL "BUILDS")
        set(expectations ${expect_played})
      else()
        set(expectations --expect-refused)
      endif()
      # The stand-in plays again only in a folder that it made and that holds nothing else.
      set(folder ${CMAKE_CURRENT_BINARY_DIR}/mq_standin/${target}-${build})
      add_test(NAME ${target}.standin.${build}
        COMMAND ${CMAKE_COMMAND} -P ${_mq_release_scripts}/RunStandin.cmake --
          ${runner} $<TARGET_FILE:${standin}> --game ${build} ${options} --folder "${drive}${folder}"
          ${expectations} "${drive}$<TARGET_FILE:${target}>")
      # Every run of the plug-in writes the same log in Documents.
      set_tests_properties(${target}.standin.${build} PROPERTIES RESOURCE_LOCK mq_standin_log_${target} TIMEOUT 120)
      if(wine_environment)
        set_property(TEST ${target}.standin.${build} PROPERTY ENVIRONMENT ${wine_environment})
        set_property(TEST ${target}.standin.${build} PROPERTY FIXTURES_REQUIRED mq_standin_wine)
      endif()
    endforeach()
  endforeach()
endfunction()
