# Cross toolchain: the same 64-bit Windows target as mingw-w64.cmake beside this file, with
# Debian's Clang compiling and LLD linking against mingw-w64's headers and libraries and the
# posix-threads libstdc++ of mingw-w64's GCC, whose driver says where that library lies.
# Clang 16: the std::source_location of that library needs a builtin that Clang 14 lacks.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

set(MQ_CLANG_VERSION 16)
set(MQ_CLANG_TARGET x86_64-w64-windows-gnu)
set(CMAKE_C_COMPILER clang-${MQ_CLANG_VERSION})
set(CMAKE_CXX_COMPILER clang++-${MQ_CLANG_VERSION})
set(CMAKE_ASM_COMPILER clang-${MQ_CLANG_VERSION})
foreach(language IN ITEMS C CXX ASM)
  set(CMAKE_${language}_COMPILER_TARGET ${MQ_CLANG_TARGET})
endforeach()
# The archiver and the object tools stay mingw-w64's binutils, the GCC toolchain's.
foreach(tool IN ITEMS AR RANLIB NM OBJCOPY OBJDUMP STRIP)
  string(TOLOWER ${tool} program)
  set(CMAKE_${tool} ${MINGW_PREFIX}-${program})
endforeach()

execute_process(COMMAND ${MINGW_PREFIX}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE mq_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE mq_gcc_failed)
if(mq_gcc_failed OR NOT EXISTS "${mq_libgcc}")
  message(FATAL_ERROR "mingw-w64's GCC (${MINGW_PREFIX}-g++-posix), whose libstdc++ Clang uses, is missing: install Debian's g++-mingw-w64-x86-64-posix")
endif()
get_filename_component(mq_gcc_dir "${mq_libgcc}" DIRECTORY)

# The sysroot keeps the host's /usr/include out. Thread-local data as GCC lays it out
# (emulated), since libstdc++'s own thread-local variables are reached from inline code.
set(mq_clang_flags "--sysroot=/usr/${MINGW_PREFIX} -femulated-tls")
set(CMAKE_C_FLAGS_INIT "${mq_clang_flags}")
set(CMAKE_ASM_FLAGS_INIT "${mq_clang_flags}")
set(CMAKE_CXX_FLAGS_INIT "${mq_clang_flags}")
foreach(folder IN ITEMS include/c++ include/c++/${MINGW_PREFIX} include/c++/backward)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -stdlib++-isystem ${mq_gcc_dir}/${folder}")
endforeach()
# GCC's start files and runtime libraries, and winpthreads for libstdc++'s threads.
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld-${MQ_CLANG_VERSION} -B${mq_gcc_dir} -L${mq_gcc_dir} -pthread")
endforeach()
