# cmake -DPREFIX=<installed package> -DTOOLCHAIN=<its toolchain file> -DGENERATOR=<generator>
#       -DWORK=<scratch folder> -P PluginSettingsTest.cmake
#
# An author's settings of the plug-in of version/, configured against the installed
# package: its VERSION at and beyond the limits of the record (8-bit major and minor,
# 12-bit patch, 4-bit build), none at all, one of another form, and the release of an
# unoptimised build. Every case runs in the same tree, which keeps the compilers' checks;
# a release case also builds VersionProbe_release, whose archive bears the version.
cmake_minimum_required(VERSION 3.25)

set(probe ${CMAKE_CURRENT_LIST_DIR}/version)
set(tree ${WORK}/build)
set(dist ${WORK}/dist)
set(record_limit "the most the record can hold there")

# <VERSION, or none>|<build type>|<configure, or release>|<accepted, or the refusal's words>
set(cases
  "1.0.300||release|accepted"
  "255.255.4095.15|RelWithDebInfo|configure|accepted"
  "1.0.4096||configure|VERSION '1.0.4096': part 4096 is above 4095, ${record_limit}"
  "256.0.0||configure|VERSION '256.0.0': part 256 is above 255, ${record_limit}"
  "1.256.0||configure|VERSION '1.256.0': part 256 is above 255, ${record_limit}"
  "1.0.0.16||configure|VERSION '1.0.0.16': part 16 is above 15, ${record_limit}"
  "none||configure|VersionProbe has no version. Give the project one, project(VersionProbe VERSION 1.0.0 ...), which every plug-in of the project takes, or the plug-in one of its own, mq_add_plugin(VersionProbe VERSION 1.0.0 ...): a.b.c or a.b.c.d of decimal numbers"
  "1.2.x||configure|VERSION '1.2.x' is not a version: a.b.c or a.b.c.d of decimal numbers (a and b up to 255, c up to 4095, d up to 15"
  "1.0-beta||configure|VERSION '1.0-beta' is not a version: a.b.c or a.b.c.d"
  "1.0.301|Debug|release|VersionProbe_release: VersionProbe.dll of build type Debug is compiled without optimisation, for a debugger, not for players. Make the release from an optimised build: configure it with -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo."
  "1.0.302|Release|release|accepted")

set(failures "")
file(REMOVE_RECURSE ${WORK})
set(configure -S ${probe} -B ${tree} -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
  -DCMAKE_PREFIX_PATH=${PREFIX} -DMQ_DIST_DIR=${dist})
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 version)
  list(GET case 1 build_type)
  list(GET case 2 step)
  list(GET case 3 expected)
  if(version STREQUAL "none")
    set(version_setting -UPROBE_VERSION)
  else()
    set(version_setting -DPROBE_VERSION=${version})
  endif()
  set(what "VERSION ${version}, build type '${build_type}', ${step}")

  execute_process(COMMAND ${CMAKE_COMMAND} ${configure} ${version_setting} -DCMAKE_BUILD_TYPE=${build_type}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(configure ${tree})
  if(NOT failed AND step STREQUAL "release")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target VersionProbe_release
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(archive ${dist}/VersionProbe-${version}.zip)
    if(NOT failed AND NOT EXISTS ${archive})
      list(APPEND failures "${what}: the release is not made as ${archive}:\n${output}")
    elseif(failed AND EXISTS ${archive})
      list(APPEND failures "${what}: the release is refused, yet ${archive} is made")
    endif()
  endif()

  # CMake wraps the message's lines.
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  string(FIND "${said}" "${expected}" found)
  if(expected STREQUAL "accepted")
    if(failed)
      list(APPEND failures "${what}: refused:\n${output}")
    endif()
  elseif(NOT failed OR found EQUAL -1)
    list(APPEND failures "${what}: not refused with \"${expected}\":\n${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases count)
message("${count} settings of a plug-in accepted or refused as expected")
