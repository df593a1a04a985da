# PCRE2, the regex engine of mq_standin's expectations, as mq_pcre2: its 8-bit library with
# the interpreter alone, no JIT. With vcpkg its port; on the Windows trees on Debian, built
# from bookworm's source package.
if(TARGET mq_pcre2)
  return()
endif()
if(VCPKG_TOOLCHAIN)
  find_package(PCRE2 CONFIG REQUIRED COMPONENTS 8BIT)
  add_library(mq_pcre2 INTERFACE)
  target_link_libraries(mq_pcre2 INTERFACE PCRE2::8BIT)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourcePackage.cmake)
mq_add_source_package(mq_pcre2
  NAME pcre2
  LIBRARY libpcre2-8.a
  BUILD_TARGETS pcre2-8-static
  OPTIONS -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF
    -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SHOW_REPORT=OFF
  INCLUDES .
  DEFINITIONS PCRE2_STATIC
  LICENCE_FILE LICENCE)
