# cmake -DZIP=<zip program> -DARCHIVE=<zip> -DENTRIES=<paths in it> -DSOURCE=<project root> -P Archive.cmake
# ENTRIES are relative to the working folder. The release archive, with the same bytes from
# every build of one commit: its entries in the order of their names, dated from the commit (SOURCE_DATE_EPOCH when set,
# else the last commit's date, else a fixed date), readable by everyone, with no extra
# fields (owner, access times). The archive is replaced only when its bytes change.
set(fixed_date 1704067200)  # 2024-01-01 00:00:00 UTC

set(date $ENV{SOURCE_DATE_EPOCH})
if(NOT date MATCHES "^[0-9]+$")
  execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT date MATCHES "^[0-9]+$")
    set(date ${fixed_date})
  endif()
endif()

# Copies are dated, so that the build's own files keep their times.
set(entries ${ENTRIES})
list(SORT entries)
set(stage ${ARCHIVE}.stage)
file(REMOVE_RECURSE ${stage})
foreach(entry IN LISTS entries)
  get_filename_component(entry_folder ${entry} DIRECTORY)
  file(COPY ${entry} DESTINATION ${stage}/${entry_folder} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
execute_process(COMMAND touch -d @${date} ${entries} WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot date the copies in ${stage}")
endif()

# The entry's time is local time in the archive: UTC, whatever the machine's zone.
set(made ${ARCHIVE}.new)
file(REMOVE ${made})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -9 ${made} ${entries} WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot archive ${entries} into ${made}")
endif()
file(COPY_FILE ${made} ${ARCHIVE} ONLY_IF_DIFFERENT)
file(REMOVE ${made})
file(REMOVE_RECURSE ${stage})
