# The framework's third-party code, for this build and for every project that consumes
# the installed package: {fmt} as fmt::fmt-header-only and, on Windows, spdlog as
# spdlog::spdlog_header_only. Both are used header-only, from the system's packages.
#
# Their config files are used where they describe the target platform (a native build,
# vcpkg). A cross build on Debian has none: Debian's files describe host libraries, and
# their include folder is all of /usr/include, so that any host header could leak into
# a Windows build. There, and only there, the two header trees are made visible to the
# cross compiler through a staged include folder of links to Debian's paths.
#
# Debian's paths, the only ones written out in the build. GoogleTest, which only the
# project's own tests use, comes for a cross build from its sources, since Debian ships
# no other form of it for another platform.
set(_mq_debian_include /usr/include)
set(MQ_DEBIAN_GOOGLETEST_SOURCE /usr/src/googletest)
set(_mq_staged_include ${CMAKE_BINARY_DIR}/mq-staged-include)

function(_mq_stage_debian_headers tree package)
  if(NOT EXISTS ${_mq_debian_include}/${tree})
    message(FATAL_ERROR "${tree} not found: install Debian's ${package}, or give its CMake package (${tree}_DIR)")
  endif()
  file(MAKE_DIRECTORY ${_mq_staged_include})
  file(CREATE_LINK ${_mq_debian_include}/${tree} ${_mq_staged_include}/${tree} SYMBOLIC)
endfunction()

if(NOT TARGET fmt::fmt-header-only)
  find_package(fmt CONFIG QUIET)
  if(NOT fmt_FOUND)
    _mq_stage_debian_headers(fmt libfmt-dev)
    add_library(fmt::fmt-header-only INTERFACE IMPORTED)
    target_include_directories(fmt::fmt-header-only SYSTEM INTERFACE ${_mq_staged_include})
    target_compile_definitions(fmt::fmt-header-only INTERFACE FMT_HEADER_ONLY)
  endif()
endif()

if(WIN32 AND NOT TARGET spdlog::spdlog_header_only)
  find_package(spdlog CONFIG QUIET)
  if(NOT spdlog_FOUND)
    _mq_stage_debian_headers(spdlog libspdlog-dev)
    add_library(spdlog::spdlog_header_only INTERFACE IMPORTED)
    target_link_libraries(spdlog::spdlog_header_only INTERFACE fmt::fmt-header-only)
    target_compile_definitions(spdlog::spdlog_header_only INTERFACE SPDLOG_FMT_EXTERNAL)
  endif()
  # The log file is opened by its wide path, so that a Documents folder of any name works.
  # This changes spdlog's file-name type, so every translation unit that includes spdlog
  # must see it: it travels with the target.
  set_property(TARGET spdlog::spdlog_header_only APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SPDLOG_WCHAR_FILENAMES)
endif()
