# versionlib's own third-party code, header-only from the system's packages: CLI11 for its
# command line and nlohmann-json for its JSON output. The tools alone use them: they stay
# out of the plug-in, the framework's libraries and the installed package. As for {fmt},
# a cross build on Debian sees them through the staged include folder.
function(_mq_tool_package package target tree debian_package)
  if(TARGET ${target})
    return()
  endif()
  # Global, for the tests that read versionlib's JSON too.
  find_package(${package} CONFIG QUIET GLOBAL)
  if(NOT ${package}_FOUND)
    _mq_stage_debian_headers(${tree} ${debian_package})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${_mq_staged_include})
  endif()
endfunction()

_mq_tool_package(CLI11 CLI11::CLI11 CLI libcli11-dev)
_mq_tool_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann nlohmann-json3-dev)
