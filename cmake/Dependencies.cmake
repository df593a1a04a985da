# Third-party code is used from the system's packages, never copied in.
#
# Cross build: Debian's spdlog and {fmt} headers, used header-only. Only those two
# trees are made visible to the cross compiler, through a staged include folder of
# links, so that no other host header can leak into a Windows build.
# MSVC build: the vcpkg packages of the manifest.

if(MQ_USE_SYSTEM_HEADERS)
  set(MQ_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/staged-include)
  file(MAKE_DIRECTORY ${MQ_STAGED_INCLUDE})
  foreach(tree spdlog fmt)
    file(CREATE_LINK /usr/include/${tree} ${MQ_STAGED_INCLUDE}/${tree} SYMBOLIC)
  endforeach()

  add_library(mq_fmt INTERFACE)
  target_include_directories(mq_fmt SYSTEM INTERFACE ${MQ_STAGED_INCLUDE})
  target_compile_definitions(mq_fmt INTERFACE FMT_HEADER_ONLY)

  add_library(mq_spdlog INTERFACE)
  target_link_libraries(mq_spdlog INTERFACE mq_fmt)
  target_compile_definitions(mq_spdlog INTERFACE SPDLOG_FMT_EXTERNAL)

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(mq_gtest ALIAS gtest)
else()
  find_package(fmt CONFIG REQUIRED)
  find_package(spdlog CONFIG REQUIRED)
  find_package(GTest CONFIG REQUIRED)
  add_library(mq_fmt INTERFACE)
  target_link_libraries(mq_fmt INTERFACE fmt::fmt-header-only)
  add_library(mq_spdlog INTERFACE)
  target_link_libraries(mq_spdlog INTERFACE spdlog::spdlog_header_only)
  add_library(mq_gtest ALIAS GTest::gtest)
endif()

# The log file is opened by its wide path, so that a Documents folder of any name works.
# This changes spdlog's file-name type, so every translation unit that includes spdlog
# must see it: it travels with the target.
if(WIN32)
  target_compile_definitions(mq_spdlog INTERFACE SPDLOG_WCHAR_FILENAMES)
endif()
