# encode through the Windows program: an existing output is replaced whole by a good
# input, kept as it was after a bad one, keeps its hidden attribute, and is refused when it
# is the input itself or read-only; no temporary file stays behind. Run as cmake -DEMULATOR=... -DPROGRAM=... -DWORK=... -P.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/good.csv "id,offset\n10,0x100\n11,0x124\n")
file(WRITE ${WORK}/bad.csv "10,0x100\n11;0x124\n")
file(WRITE ${WORK}/out.bin "the previous output")

function(encode input expected_code)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} encode ${input} out.bin --version 1.2.3.4
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT code EQUAL expected_code)
    message(FATAL_ERROR "encode ${input} ended with ${code}, not ${expected_code}: ${err}")
  endif()
endfunction()

function(expect_files)
  file(GLOB names RELATIVE ${WORK} ${WORK}/*)
  list(SORT names)
  if(NOT names STREQUAL "${ARGN}")
    message(FATAL_ERROR "the folder holds ${names}, not ${ARGN}")
  endif()
endfunction()

encode(bad.csv 1)
file(READ ${WORK}/out.bin kept)
if(NOT kept STREQUAL "the previous output")
  message(FATAL_ERROR "a bad input changed the output to: ${kept}")
endif()

encode(good.csv 0)
file(SIZE ${WORK}/out.bin size)
if(NOT size EQUAL 37)
  message(FATAL_ERROR "the replaced output has ${size} bytes, not 37")
endif()
expect_files(bad.csv good.csv out.bin)

encode(out.bin 2)
expect_files(bad.csv good.csv out.bin)

# Wine shows a file without write permission as read-only.
file(CHMOD ${WORK}/out.bin PERMISSIONS OWNER_READ)
file(READ ${WORK}/out.bin before HEX)
encode(good.csv 1)
file(READ ${WORK}/out.bin after HEX)
if(NOT after STREQUAL before)
  message(FATAL_ERROR "a read-only output was changed")
endif()
expect_files(bad.csv good.csv out.bin)

# The replacing file keeps the output's hidden attribute, which Wine keeps where the
# file system takes extended attributes.
file(CHMOD ${WORK}/out.bin PERMISSIONS OWNER_READ OWNER_WRITE)
function(attributes result)
  execute_process(COMMAND ${EMULATOR} cmd /c attrib out.bin WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE shown ERROR_QUIET)
  # The attributes' letters, then the file's path from its drive on.
  string(REGEX MATCH "^([A-Z ]*) [A-Z]:" letters "${shown}")
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
execute_process(COMMAND ${EMULATOR} cmd /c attrib +h out.bin WORKING_DIRECTORY ${WORK} OUTPUT_QUIET ERROR_QUIET)
attributes(before)
if(before MATCHES "H")
  encode(good.csv 0)
  attributes(after)
  if(NOT after MATCHES "H")
    message(FATAL_ERROR "the replaced output lost its hidden attribute: ${after}")
  endif()
else()
  message(STATUS "this file system keeps no hidden attribute; its check is passed over")
endif()
expect_files(bad.csv good.csv out.bin)
