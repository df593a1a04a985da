# mq_add_plugin(<name> AUTHOR <author> [VERSION <a.b.c[.d]>] [DESCRIPTION <text>]
#               [COPYRIGHT <text>] [ADDRESS_INDEPENDENCE <bit>...]
#               [STRUCTURE_INDEPENDENCE <bit>...] SOURCES <file>...)
#
# A script-extender plug-in: the DLL <name>.dll, linked with mq::framework and the
# static runtime, so that it needs nothing beside it. Supplies what the host and
# Windows read from the file: the exported record SFSEPlugin_Version (the name, the
# author, the packed version and the independence bits) and the version resource (file
# and product version, FileDescription, CompanyName <author>, LegalCopyright,
# InternalName, OriginalFilename and ProductName). The plug-in's sources bring its load
# entry, SFSEPlugin_Load.
#
# DESCRIPTION defaults to the name. COPYRIGHT defaults to the "Copyright (c) <year>
# <holder>" line of the project's LICENSE file, and without one to the current year
# (SOURCE_DATE_EPOCH's, when set) and the author.
#
# VERSION defaults to the project's version. The bits are the names of
# SFSE::PluginVersionRecord's address_independence_bits and structure_independence_bits;
# by default the address library of format 2 and the layout of 1.14.70, the game
# builds 1.14.70 and 1.14.74. The project enables the RC language for the resource.

function(_mq_record_bits out kind)
  if(kind STREQUAL "address_independence")
    set(known signatures address_library_format_2 address_library_format_5)
  else()
    set(known no_structures initial_layout layout_1_8_86 layout_1_14_70)
  endif()
  set(expression "")
  foreach(bit IN LISTS ARGN)
    if(NOT bit IN_LIST known)
      list(JOIN known ", " known_text)
      message(FATAL_ERROR "mq_add_plugin: ${kind} bit '${bit}' is not one of ${known_text}")
    endif()
    list(APPEND expression "SFSE::PluginVersionRecord::${kind}_bits::${bit}")
  endforeach()
  list(JOIN expression " | " expression)
  set(${out} ${expression} PARENT_SCOPE)
endfunction()

# The version's four parts, the missing ones 0, each checked against what the record
# holds: 8-bit major, 8-bit minor, 12-bit patch and 4-bit build.
function(_mq_version_parts out version)
  set(limits 255 255 4095 15)
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "mq_add_plugin: VERSION '${version}' is not of the form a.b.c.d")
  endif()
  string(REPLACE "." ";" parts ${version})
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(index RANGE 3)
    list(GET parts ${index} part)
    list(GET limits ${index} limit)
    if(part GREATER limit)
      message(FATAL_ERROR "mq_add_plugin: VERSION '${version}': part ${part} is above ${limit}, the most the record can hold there")
    endif()
  endforeach()
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

# The copyright notice of the version resource.
function(_mq_copyright out author)
  set(license ${PROJECT_SOURCE_DIR}/LICENSE)
  if(EXISTS ${license})
    file(STRINGS ${license} notice REGEX "^Copyright " LIMIT_COUNT 1)
  endif()
  if(NOT notice)
    string(TIMESTAMP year "%Y" UTC)
    set(notice "Copyright (c) ${year} ${author}")
  endif()
  set(${out} "${notice}" PARENT_SCOPE)
endfunction()

# A text as a resource-script string literal.
function(_mq_rc_text out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A text of the record: at most 255 bytes and a terminating zero.
function(_mq_record_text what text)
  string(LENGTH "${text}" length)
  if(length GREATER 255)
    message(FATAL_ERROR "mq_add_plugin: ${what} '${text}' is longer than the record's 255 bytes")
  endif()
endfunction()

function(mq_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "AUTHOR;VERSION;DESCRIPTION;COPYRIGHT" "ADDRESS_INDEPENDENCE;STRUCTURE_INDEPENDENCE;SOURCES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mq_add_plugin: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT WIN32)
    message(FATAL_ERROR "mq_add_plugin: a plug-in is a Windows DLL; configure with a Windows compiler or toolchain")
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT RC IN_LIST languages)
    message(FATAL_ERROR "mq_add_plugin: the version resource needs the RC language: project(... LANGUAGES CXX RC)")
  endif()
  if(NOT ARG_AUTHOR)
    message(FATAL_ERROR "mq_add_plugin: AUTHOR is required")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "mq_add_plugin: SOURCES are required: at least the one with SFSEPlugin_Load")
  endif()
  if(NOT DEFINED ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION ${name})
  endif()
  if(NOT ARG_COPYRIGHT)
    _mq_copyright(ARG_COPYRIGHT "${ARG_AUTHOR}")
  endif()
  if(NOT DEFINED ARG_ADDRESS_INDEPENDENCE)
    set(ARG_ADDRESS_INDEPENDENCE address_library_format_2)
  endif()
  if(NOT DEFINED ARG_STRUCTURE_INDEPENDENCE)
    set(ARG_STRUCTURE_INDEPENDENCE layout_1_14_70)
  endif()
  _mq_record_text(name "${name}")
  _mq_record_text(AUTHOR "${ARG_AUTHOR}")

  _mq_version_parts(parts "${ARG_VERSION}")
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  list(GET parts 3 build)
  math(EXPR MQ_PLUGIN_PACKED_VERSION "(${major} << 24) | (${minor} << 16) | (${patch} << 4) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  set(MQ_PLUGIN_VERSION_TEXT "${major}.${minor}.${patch}.${build}")
  set(MQ_PLUGIN_VERSION_COMMAS "${major},${minor},${patch},${build}")
  _mq_record_bits(MQ_PLUGIN_ADDRESS_BITS address_independence ${ARG_ADDRESS_INDEPENDENCE})
  _mq_record_bits(MQ_PLUGIN_STRUCTURE_BITS structure_independence ${ARG_STRUCTURE_INDEPENDENCE})

  # Texts as C++ and resource-script string literals.
  string(REPLACE "\\" "\\\\" MQ_PLUGIN_NAME_CXX "${name}")
  string(REPLACE "\"" "\\\"" MQ_PLUGIN_NAME_CXX "${MQ_PLUGIN_NAME_CXX}")
  string(REPLACE "\\" "\\\\" MQ_PLUGIN_AUTHOR_CXX "${ARG_AUTHOR}")
  string(REPLACE "\"" "\\\"" MQ_PLUGIN_AUTHOR_CXX "${MQ_PLUGIN_AUTHOR_CXX}")
  _mq_rc_text(MQ_PLUGIN_NAME_RC "${name}")
  _mq_rc_text(MQ_PLUGIN_DESCRIPTION_RC "${ARG_DESCRIPTION}")
  _mq_rc_text(MQ_PLUGIN_AUTHOR_RC "${ARG_AUTHOR}")
  _mq_rc_text(MQ_PLUGIN_COPYRIGHT_RC "${ARG_COPYRIGHT}")

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_plugin)
  set(templates ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  configure_file(${templates}/PluginVersionRecord.cpp.in ${generated}/PluginVersionRecord.cpp @ONLY)
  configure_file(${templates}/PluginVersion.rc.in ${generated}/PluginVersion.rc @ONLY)

  add_library(${name} SHARED ${ARG_SOURCES} ${generated}/PluginVersionRecord.cpp ${generated}/PluginVersion.rc)
  target_link_libraries(${name} PRIVATE mq::framework)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  if(MSVC)
    set_target_properties(${name} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()
