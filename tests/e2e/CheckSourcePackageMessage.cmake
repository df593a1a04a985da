# cmake -DCMAKE_DIR=<the framework's cmake/> -DPROBE=<source-package-probe> -DWORK=<folder> -P CheckSourcePackageMessage.cmake
# A tree configured without the fetched source of a package it builds stops, and says the
# command that fetches it into the folder it looks in.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty-sources)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROBE} -B ${WORK}/tree -DMQ_CMAKE_DIR=${CMAKE_DIR} -DMQ_SOURCE_PACKAGES_DIR=${WORK}/empty-sources
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
file(STRINGS ${CMAKE_DIR}/SourcePackages.txt version REGEX "^pcre2 ")
string(REPLACE "pcre2 " "" version "${version}")
cmake_path(SET dev NORMALIZE ${CMAKE_DIR}/../dev)
string(REGEX REPLACE "[ \t\r\n]+" " " error "${error}")
foreach(expected IN ITEMS "The source of pcre2 ${version}, Debian's source package that this build compiles, is not in ${WORK}/empty-sources/pcre2-${version}"
    "${dev} sources ${WORK}/empty-sources")
  string(FIND "${error}" "${expected}" found)
  if(result EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "expected the configuration to stop saying \"${expected}\"; it ended with ${result}: ${error}")
  endif()
endforeach()
message("the configuration stops, naming the command that fetches the source")
