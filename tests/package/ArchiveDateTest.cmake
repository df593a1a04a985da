# cmake -DZIP=<zip program> -DSCRIPTS=<folder of Archive.cmake> -DWORK=<scratch folder> -P ArchiveDateTest.cmake
#
# The release archive's entry is dated from SOURCE_DATE_EPOCH when it is set, and from the
# fixed date when neither it nor a commit gives one: a made-up entry archived under each,
# its date read from the archive's own bytes, where a zip program reads it (the entry's
# local header and the central directory, both in UTC).
cmake_minimum_required(VERSION 3.25)

set(entry Data/SFSE/Plugins/Probe.dll)

# A little-endian 16-bit field of the file.
function(read_u16 out file offset)
  file(READ ${file} bytes OFFSET ${offset} LIMIT 2 HEX)
  string(REGEX REPLACE "(..)(..)" "0x\\2\\1" bytes ${bytes})
  math(EXPR value "${bytes}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(read_u32 out file offset)
  file(READ ${file} bytes OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" bytes ${bytes})
  math(EXPR value "${bytes}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The date and time of a zip's DOS fields, as YYYY-MM-DD hh:mm:ss.
function(dos_date out file time_offset)
  read_u16(time ${file} ${time_offset})
  math(EXPR date_offset "${time_offset} + 2")
  read_u16(date ${file} ${date_offset})
  math(EXPR year "(${date} >> 9) + 1980")
  math(EXPR month "(${date} >> 5) & 15")
  math(EXPR day "${date} & 31")
  math(EXPR hour "${time} >> 11")
  math(EXPR minute "(${time} >> 5) & 63")
  math(EXPR second "(${time} & 31) * 2")
  foreach(part IN ITEMS month day hour minute second)
    if(${part} LESS 10)
      set(${part} "0${${part}}")
    endif()
  endforeach()
  set(${out} "${year}-${month}-${day} ${hour}:${minute}:${second}" PARENT_SCOPE)
endfunction()

# The entry's date in the local header (after a 10-byte start) and in the central
# directory (12 bytes into its entry; its offset 16 bytes into the end record, the last
# 22 bytes of an archive without a comment).
function(entry_dates local central archive)
  dos_date(date ${archive} 10)
  set(${local} "${date}" PARENT_SCOPE)
  file(SIZE ${archive} size)
  math(EXPR end_record "${size} - 22")
  math(EXPR directory_field "${end_record} + 16")
  read_u32(directory ${archive} ${directory_field})
  math(EXPR directory_time "${directory} + 12")
  dos_date(date ${archive} ${directory_time})
  set(${central} "${date}" PARENT_SCOPE)
endfunction()

# <epoch or "unset"> <expected date>: the source folder is no repository, so that without
# SOURCE_DATE_EPOCH no commit dates the entry.
set(cases
  "1700000000|2023-11-14 22:13:20"
  "946684798|1999-12-31 23:59:58"
  "unset|2024-01-01 00:00:00")

set(failures "")
set(no_repository ${WORK}/no-repository)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${no_repository})
file(WRITE ${WORK}/${entry} "a made-up plug-in")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 epoch)
  list(GET case 1 expected)
  if(epoch STREQUAL "unset")
    set(environment --unset=SOURCE_DATE_EPOCH)
  else()
    set(environment SOURCE_DATE_EPOCH=${epoch})
  endif()
  set(archive ${WORK}/Probe-${epoch}.zip)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment} GIT_CEILING_DIRECTORIES=${WORK}
      ${CMAKE_COMMAND} -DZIP=${ZIP} -DARCHIVE=${archive} -DENTRIES=${entry} -DSOURCE=${no_repository} -P ${SCRIPTS}/Archive.cmake
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE failed)
  if(failed)
    list(APPEND failures "SOURCE_DATE_EPOCH ${epoch}: the archive was not made")
    continue()
  endif()
  entry_dates(local central ${archive})
  if(NOT local STREQUAL expected OR NOT central STREQUAL expected)
    list(APPEND failures "SOURCE_DATE_EPOCH ${epoch}: the entry is dated ${local} (local header) and ${central} (central directory), not ${expected}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message("the release archive's entry is dated from SOURCE_DATE_EPOCH, else from the fixed date")
