# Libraries built from Debian's source packages: for the Windows trees, where Debian ships no
# other form of them, and for every tree where the build needs them as the Windows trees
# have them. ./dev sources fetches each package of SourcePackages.txt, checked
# against the signed index and its .dsc, into a folder beside the build trees, and marks it
# "verified"; this builds it there with its own CMake project, as static libraries of this
# tree's toolchain, and nothing else of it, outside this project's targets and installs.
include(ExternalProject)

set(MQ_SOURCE_PACKAGES_DIR ${CMAKE_BINARY_DIR}/../sources CACHE PATH
  "The folder that ./dev sources fetched Debian's source packages into (default: sources/ beside the build folder)")

# The version of a package that SourcePackages.txt lists.
function(mq_source_package_version out name)
  set(list ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SourcePackages.txt)
  file(STRINGS ${list} lines REGEX "^${name} ")
  if(NOT lines MATCHES "^${name} ([^ ]+)$")
    message(FATAL_ERROR "${list} lists no version of ${name}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The unpacked source of a fetched package; a configure error that says how to fetch it
# when it is not there.
function(mq_source_package_dir out name version)
  cmake_path(ABSOLUTE_PATH MQ_SOURCE_PACKAGES_DIR NORMALIZE OUTPUT_VARIABLE packages)
  set(package ${packages}/${name}-${version})
  cmake_path(SET dev NORMALIZE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../dev)
  if(NOT EXISTS ${package}/verified OR NOT IS_DIRECTORY ${package}/source)
    message(FATAL_ERROR "The source of ${name} ${version}, Debian's source package that this build compiles, is not in ${package}. "
      "Fetch it (it needs apt-get, dpkg-dev and root rights once, for a deb-src entry) with:\n"
      "  ${dev} sources ${packages}\n"
      "or give MQ_SOURCE_PACKAGES_DIR, the folder that holds the fetched packages.")
  endif()
  set(${out} ${package}/source PARENT_SCOPE)
endfunction()

function(_mq_source_package_binary_dir out name)
  set(${out} ${CMAKE_BINARY_DIR}/source-packages/${name} PARENT_SCOPE)
endfunction()

# mq_build_source_package(NAME <package> LIBRARIES <file>... [BUILD_TARGETS <target>...]
#                         [OPTIONS <-Dname=value>...] [LICENCE_FILE <file>])
#
# Builds the package's own CMake project with this tree's compilers, toolchain and C flags,
# only its BUILD_TARGETS, in the target <package>_source_package. LIBRARIES are the static
# libraries it makes, relative to its build folder. LICENCE_FILE, a file of the source, is
# installed as share/doc/<project>/<package>/ beside the programs built on it.
function(mq_build_source_package)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;LICENCE_FILE" "LIBRARIES;BUILD_TARGETS;OPTIONS")
  mq_source_package_version(version ${ARG_NAME})
  mq_source_package_dir(source ${ARG_NAME} ${version})
  _mq_source_package_binary_dir(binary ${ARG_NAME})
  list(TRANSFORM ARG_LIBRARIES PREPEND ${binary}/ OUTPUT_VARIABLE libraries)
  set(build_targets "")
  foreach(build_target IN LISTS ARG_BUILD_TARGETS)
    list(APPEND build_targets --target ${build_target})
  endforeach()
  set(compilers "")
  foreach(language IN ITEMS C CXX)
    if(CMAKE_${language}_COMPILER)
      list(APPEND compilers -DCMAKE_${language}_COMPILER=${CMAKE_${language}_COMPILER})
    endif()
  endforeach()
  # A sanitized tree's code calls into the library, which must be sanitized as well.
  set(c_flags ${CMAKE_C_FLAGS})
  if(MQ_SANITIZE)
    list(APPEND c_flags ${MQ_SANITIZER_FLAGS})
  endif()
  list(JOIN c_flags " " c_flags)
  ExternalProject_Add(${ARG_NAME}_source_package
    SOURCE_DIR ${source}
    BINARY_DIR ${binary}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} ${compilers} "-DCMAKE_C_FLAGS=${c_flags}"
      -DCMAKE_BUILD_TYPE=Release ${ARG_OPTIONS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${build_targets}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${libraries}
    LOG_CONFIGURE ON
    LOG_BUILD ON
    LOG_OUTPUT_ON_FAILURE ON)
  if(ARG_LICENCE_FILE)
    install(FILES ${source}/${ARG_LICENCE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}/${ARG_NAME})
  endif()
endfunction()

# mq_import_source_package_library(<target> NAME <package> LIBRARY <file> [INCLUDES <folder>...]
#                                  [DEFINITIONS <definition>...] [LINK_LIBRARIES <library>...])
#
# <target>, the imported static library LIBRARY that mq_build_source_package of <package>
# makes. INCLUDES, folders of its build folder (where a project writes its configured
# headers), with a "source/" prefix of its source, or absolute, DEFINITIONS and
# LINK_LIBRARIES go to the library's users.
function(mq_import_source_package_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;LIBRARY" "INCLUDES;DEFINITIONS;LINK_LIBRARIES")
  mq_source_package_version(version ${ARG_NAME})
  mq_source_package_dir(source ${ARG_NAME} ${version})
  _mq_source_package_binary_dir(binary ${ARG_NAME})
  set(includes "")
  foreach(folder IN LISTS ARG_INCLUDES)
    if(folder MATCHES "^source/(.*)$")
      list(APPEND includes ${source}/${CMAKE_MATCH_1})
    elseif(IS_ABSOLUTE ${folder})
      list(APPEND includes ${folder})
    else()
      list(APPEND includes ${binary}/${folder})
    endif()
  endforeach()
  # The build folder's headers are written when the package configures: the folders must
  # be there before that for the imported target.
  file(MAKE_DIRECTORY ${includes})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${binary}/${ARG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${ARG_LINK_LIBRARIES}")
  add_dependencies(${target} ${ARG_NAME}_source_package)
endfunction()

# mq_add_source_package(<target> NAME <package> LIBRARY <file> [BUILD_TARGETS <target>...]
#                       [OPTIONS <-Dname=value>...] [INCLUDES <folder>...] [DEFINITIONS <definition>...]
#                       [LICENCE_FILE <file>])
#
# A package that makes one library: mq_build_source_package, and <target> the imported
# LIBRARY, as mq_import_source_package_library makes it.
function(mq_add_source_package target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;LIBRARY;LICENCE_FILE" "BUILD_TARGETS;OPTIONS;INCLUDES;DEFINITIONS")
  mq_build_source_package(NAME ${ARG_NAME} LIBRARIES ${ARG_LIBRARY} BUILD_TARGETS ${ARG_BUILD_TARGETS}
    OPTIONS ${ARG_OPTIONS} LICENCE_FILE ${ARG_LICENCE_FILE})
  mq_import_source_package_library(${target} NAME ${ARG_NAME} LIBRARY ${ARG_LIBRARY}
    INCLUDES ${ARG_INCLUDES} DEFINITIONS ${ARG_DEFINITIONS})
endfunction()
