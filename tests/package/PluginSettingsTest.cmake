# cmake -DPREFIX=<installed package> -DTOOLCHAIN=<its toolchain file> -DGENERATOR=<generator>
#       -DWORK=<scratch folder> -P VersionLimitsTest.cmake
#
# mq_add_plugin's VERSION against the limits of the record (8-bit major and minor, 12-bit
# patch, 4-bit build), on the plug-in of version/ configured against the installed
# package: the first version also builds its release, whose archive bears the version; the
# others are configured in the same tree, which keeps the compilers' checks.
cmake_minimum_required(VERSION 3.25)

set(probe ${CMAKE_CURRENT_LIST_DIR}/version)
set(tree ${WORK}/build)
set(dist ${WORK}/dist)

# <version>|<accepted, or the refusal's words>
set(cases
  "1.0.300|accepted"
  "255.255.4095.15|accepted"
  "1.0.4096|part 4096 is above 4095"
  "256.0.0|part 256 is above 255"
  "1.256.0|part 256 is above 255"
  "1.0.0.16|part 16 is above 15")

set(failures "")
file(REMOVE_RECURSE ${WORK})
set(first TRUE)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 version)
  list(GET case 1 expected)
  if(first)
    set(configure -S ${probe} -B ${tree} -G ${GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DMQ_DIST_DIR=${dist})
  else()
    set(configure ${tree})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${configure} -DPROBE_VERSION=${version}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps the message's lines.
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(expected STREQUAL "accepted")
    if(failed)
      list(APPEND failures "VERSION ${version} is refused:\n${output}")
    endif()
  elseif(NOT failed OR NOT said MATCHES "VERSION '${version}': ${expected}, the most the record can hold there")
    list(APPEND failures "VERSION ${version} is not refused with \"${expected}\":\n${output}")
  endif()

  if(first AND NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target VersionProbe_release
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed OR NOT EXISTS ${dist}/VersionProbe-${version}.zip)
      list(APPEND failures "the release of VERSION ${version} is not made as ${dist}/VersionProbe-${version}.zip:\n${output}")
    endif()
  endif()
  set(first FALSE)
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message("VERSION takes each part up to its limit in the record, and refuses one above it")
