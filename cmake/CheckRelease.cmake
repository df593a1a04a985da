# cmake -DARCHIVE=<zip> -DENTRIES=<paths in it, the DLL's first> -DDLL=<stripped DLL> -DDEBUG=<its debug file>
#       -DLINKED=<the DLL as linked> -DSOURCE=<source folder> -DBUILD=<build folder> -P CheckRelease.cmake
# Fails unless the archive holds the entries and nothing else, the DLL is within the
# size a release may have, neither the DLL nor its debug file has a time stamp or names
# the folders it was built from or in, and the linker wrote no time stamp either (the
# stripping writes 0 over it, so the copies alone would not tell); says the DLL's size
# either way.
set(size_limit 2000000)

# The image header's time stamp: 0, none.
function(check_no_time_stamp file)
  file(READ ${file} header_offset OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" header_offset ${header_offset})
  math(EXPR stamp_offset "${header_offset} + 8")
  file(READ ${file} stamp OFFSET ${stamp_offset} LIMIT 4 HEX)
  if(NOT stamp STREQUAL "00000000")
    message(FATAL_ERROR "${file} has a time stamp in its image header (0x${stamp}, little-endian)")
  endif()
endfunction()
check_no_time_stamp(${DLL})
check_no_time_stamp(${DEBUG})
check_no_time_stamp(${LINKED})

# The folder as given and as the file system resolves it.
foreach(folder IN ITEMS ${SOURCE} ${BUILD})
  file(REAL_PATH ${folder} real)
  foreach(path IN ITEMS ${folder} ${real})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
    foreach(file IN ITEMS ${DLL} ${DEBUG})
      file(STRINGS ${file} found REGEX "${pattern}" LIMIT_COUNT 1)
      if(found)
        message(FATAL_ERROR "${file} names the folder it was built from or in, ${path}: ${found}")
      endif()
    endforeach()
  endforeach()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ARCHIVE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${ARCHIVE}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" listing "${listing}")
list(SORT listing)
set(entries ${ENTRIES})
list(SORT entries)
if(NOT listing STREQUAL entries)
  list(JOIN entries ", " entries)
  list(JOIN listing ", " listing)
  message(FATAL_ERROR "${ARCHIVE} must hold ${entries} and nothing else; it holds: ${listing}")
endif()

file(SIZE ${DLL} size)
math(EXPR hundredths "(${size} + 5000) / 10000")
math(EXPR whole "${hundredths} / 100")
math(EXPR fraction "${hundredths} % 100")
string(LENGTH "${fraction}" digits)
if(digits LESS 2)
  set(fraction "0${fraction}")
endif()
list(GET ENTRIES 0 dll_entry)
set(summary "${dll_entry}: ${whole}.${fraction} MB (${size} bytes; at most 2 MB)")
if(size GREATER size_limit)
  message(FATAL_ERROR "${summary}: too large")
endif()
message("${summary}")
