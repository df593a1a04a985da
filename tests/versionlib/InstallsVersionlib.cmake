# cmake --install of versionlib's component puts a program that runs into PREFIX/PROGRAM,
# without debug information. Run as cmake -DBUILD=... -DPREFIX=... -DPROGRAM=bin/versionlib[.exe]
# -DVERSION=... -DOBJDUMP=... [-DEMULATOR=...] -P.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --component versionlib
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${code}: ${err}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
if(NOT installed STREQUAL PROGRAM)
  message(FATAL_ERROR "the install holds ${installed}, not ${PROGRAM}")
endif()
execute_process(COMMAND ${EMULATOR} ${PREFIX}/${PROGRAM} --version RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}" out)
if(NOT code EQUAL 0 OR NOT out STREQUAL "versionlib ${VERSION}")
  message(FATAL_ERROR "the installed program said \"${out}\" and ended with ${code}: ${err}")
endif()
# The installed copy has no debug sections, whatever the build tree's has.
execute_process(COMMAND ${OBJDUMP} -h ${PREFIX}/${PROGRAM} RESULT_VARIABLE code OUTPUT_VARIABLE sections ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -h ended with ${code}: ${err}")
endif()
if(sections MATCHES "[ \t](\\.debug_[a-z_]+)")
  message(FATAL_ERROR "the installed program keeps its debug information (${CMAKE_MATCH_1}):\n${sections}")
endif()
