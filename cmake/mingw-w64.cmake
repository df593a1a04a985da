# Cross toolchain: 64-bit Windows through mingw-w64 with the posix thread model,
# so that std::mutex, std::call_once and std::thread work.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_ASM_COMPILER ${MINGW_PREFIX}-gcc-posix)

# The cross root, and the prefixes given with CMAKE_PREFIX_PATH (an installed package for
# Windows), which are searched as they are rather than inside the cross root.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine, looked for as the installed mq_standin command looks for it: wine64
# on PATH, Debian's wine64 package's loader outside PATH, then wine (MQ_WINE names another).
if(CMAKE_HOST_UNIX)
  find_program(MQ_WINE NAMES wine64 wine PATHS /usr/lib/wine DOC "Wine, which runs the tests")
  if(MQ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MQ_WINE})
  endif()
endif()
