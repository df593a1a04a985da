# Third-party code is used from the system's packages, never copied in: the Debian
# packages here, the vcpkg packages of the manifest with MSVC.
include(${CMAKE_CURRENT_LIST_DIR}/MoravelquintardeDependencies.cmake)

# The patching layer's instruction decoder, in every tree.
include(${CMAKE_CURRENT_LIST_DIR}/Zydis.cmake)

# The name the project's own targets use for spdlog.
if(WIN32)
  add_library(mq_spdlog INTERFACE)
  target_link_libraries(mq_spdlog INTERFACE spdlog::spdlog_header_only)
endif()

if(MQ_BUILD_TESTS)
  find_package(GTest CONFIG QUIET)
  if(GTest_FOUND)
    add_library(mq_gtest ALIAS GTest::gtest)
    add_library(gtest_main ALIAS GTest::gtest_main)
  elseif(EXISTS ${MQ_DEBIAN_GOOGLETEST_SOURCE})
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${MQ_DEBIAN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(mq_gtest ALIAS gtest)
  else()
    message(FATAL_ERROR "GoogleTest not found: install Debian's googletest and libgtest-dev, or turn MQ_BUILD_TESTS off")
  endif()
endif()
