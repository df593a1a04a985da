# The framework's notice, which its licence asks every copy to carry, and the notices of the
# libraries that it compiles into every plug-in, whose licences ask the same: mq_add_plugin
# puts them in the resources of each plug-in built on the framework, in this build and from
# the installed package, beside whose CMake files they are installed. Each text is read
# where it lies at build time: the fetched sources' licence files, and Debian's copyright
# files of the packages that the other libraries come from (with vcpkg, its ports').
if(NOT WIN32)
  return()
endif()

# Debian's copyright files (the machine-readable format): the paragraphs of the files that
# the plug-in compiles in, each with its licence's text.
set(MQ_DEBIAN_SPDLOG_COPYRIGHT /usr/share/doc/libspdlog-dev/copyright)
set(MQ_DEBIAN_FMT_COPYRIGHT /usr/share/doc/libfmt-dev/copyright)
set(MQ_DEBIAN_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright)

# Semicolons and brackets of a text kept out of CMake's lists, and put back.
function(_mq_listable out text)
  string(REPLACE ";" "<mq-semicolon>" text "${text}")
  string(REPLACE "[" "<mq-open>" text "${text}")
  string(REPLACE "]" "<mq-close>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_mq_unlistable out text)
  string(REPLACE "<mq-semicolon>" ";" text "${text}")
  string(REPLACE "<mq-open>" "[" text "${text}")
  string(REPLACE "<mq-close>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A field's continuation lines as plain text: their one space of indentation dropped, a
# line of "." an empty line.
function(_mq_copyright_text out lines)
  string(REGEX REPLACE "\n[ \t]" "\n" lines "${lines}")
  string(REGEX REPLACE "\n\\.(\n|$)" "\n\\1" lines "${lines}")
  string(REGEX REPLACE "\n\\.(\n|$)" "\n\\1" lines "${lines}")
  string(REGEX REPLACE "^\n" "" lines "${lines}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The paragraphs of a Debian copyright file whose Files field names a file matching one of
# FILES and none matching EXCEPT: each with its fields as written and its licence's text, the
# paragraph's own or that of the stand-alone License paragraph it names.
function(_mq_debian_copyright out file)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "EXCEPT" "FILES")
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The copyright file ${file}, whose licences every plug-in carries in its notices, is missing: install the Debian package it belongs to")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  string(STRIP "${text}" text)
  _mq_listable(text "${text}")
  string(REGEX REPLACE "\n[ \t]*(\n[ \t]*)+" ";" paragraphs "${text}")
  set(licences "")
  foreach(paragraph IN LISTS paragraphs)
    if(paragraph MATCHES "^License: ([^\n]*)(.*)$")
      string(TOLOWER "${CMAKE_MATCH_1}" name)
      string(MAKE_C_IDENTIFIER "${name}" key)
      _mq_copyright_text(licence_${key} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(excerpt "")
  foreach(paragraph IN LISTS paragraphs)
    if(NOT paragraph MATCHES "^Files:([^\n]*(\n[ \t][^\n]*)*)")
      continue()
    endif()
    string(REGEX REPLACE "[ \t\n]+" ";" files "${CMAKE_MATCH_1}")
    set(chosen FALSE)
    foreach(entry IN LISTS files)
      foreach(pattern IN LISTS ARG_FILES)
        if(entry MATCHES "${pattern}" AND (NOT ARG_EXCEPT OR NOT entry MATCHES "${ARG_EXCEPT}"))
          set(chosen TRUE)
        endif()
      endforeach()
    endforeach()
    # The License field, and the fields after it, if any.
    if(NOT chosen OR NOT paragraph MATCHES "^(.*\nLicense: ([^\n]*))((\n[ \t][^\n]*)*)(\n[^ \t].*)?$")
      continue()
    endif()
    set(fields "${CMAKE_MATCH_1}${CMAKE_MATCH_5}")
    string(TOLOWER "${CMAKE_MATCH_2}" name)
    _mq_copyright_text(licence "${CMAKE_MATCH_3}")
    if(licence STREQUAL "")
      string(MAKE_C_IDENTIFIER "${name}" key)
      set(licence "${licence_${key}}")
    endif()
    string(APPEND excerpt "${fields}\n\n${licence}\n\n")
  endforeach()
  if(excerpt STREQUAL "")
    message(FATAL_ERROR "The copyright file ${file} names none of the files ${ARG_FILES}, whose licences every plug-in carries in its notices")
  endif()
  _mq_unlistable(excerpt "${excerpt}")
  set(${out} "${excerpt}" PARENT_SCOPE)
endfunction()

# A licence file, whole.
function(_mq_licence_file out file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The licence ${file}, which every plug-in carries in its notices, is missing")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  string(STRIP "${text}" text)
  set(${out} "${text}\n\n" PARENT_SCOPE)
endfunction()

set(MQ_FRAMEWORK_NOTICE ${PROJECT_BINARY_DIR}/package/FrameworkNotice.txt)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE mq_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
set(mq_notice "This plug-in is built on the ${PROJECT_NAME} framework ${PROJECT_VERSION}, which comes with this notice:\n\n${mq_license}")
string(APPEND mq_notice "\nThe framework compiles these libraries into the plug-in, each of which comes with the notice below its name.\n\n")

_mq_licence_file(mq_zydis_notice ${MQ_ZYDIS_LICENCE})
_mq_licence_file(mq_zycore_notice ${MQ_ZYCORE_LICENCE})
string(APPEND mq_notice "Zydis, the instruction decoder:\n\n${mq_zydis_notice}Zycore, Zydis's support library:\n\n${mq_zycore_notice}")
if(VCPKG_TOOLCHAIN)
  set(mq_vcpkg_share ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/share)
  _mq_licence_file(mq_spdlog_notice ${mq_vcpkg_share}/spdlog/copyright)
  _mq_licence_file(mq_fmt_notice ${mq_vcpkg_share}/fmt/copyright)
else()
  _mq_debian_copyright(mq_spdlog_notice ${MQ_DEBIAN_SPDLOG_COPYRIGHT} FILES "^\\*$")
  _mq_debian_copyright(mq_fmt_notice ${MQ_DEBIAN_FMT_COPYRIGHT} FILES "^\\*$")
endif()
string(APPEND mq_notice "spdlog, the logging library:\n\n${mq_spdlog_notice}{fmt}, the formatting library:\n\n${mq_fmt_notice}")
# mingw-w64's runtime, linked statically, holds the threads of the C++ library's.
if(MINGW)
  _mq_debian_copyright(mq_winpthreads_notice ${MQ_DEBIAN_MINGW_COPYRIGHT}
    FILES "^mingw-w64-libraries/winpthreads/" EXCEPT "^mingw-w64-libraries/winpthreads/tests_pthread/")
  string(APPEND mq_notice "winpthreads, the threads library of mingw-w64's runtime:\n\n${mq_winpthreads_notice}")
endif()
# Written only when it changes, so that the plug-ins are made again only then; as it is,
# since the texts hold what file(CONFIGURE) would take for variables.
string(STRIP "${mq_notice}" mq_notice)
string(APPEND mq_notice "\n")
set(mq_written_notice "")
if(EXISTS ${MQ_FRAMEWORK_NOTICE})
  file(READ ${MQ_FRAMEWORK_NOTICE} mq_written_notice)
endif()
if(NOT mq_written_notice STREQUAL mq_notice)
  file(WRITE ${MQ_FRAMEWORK_NOTICE} "${mq_notice}")
endif()
install(FILES ${MQ_FRAMEWORK_NOTICE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})
