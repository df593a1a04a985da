# The instruction decoder of the patching layer, as mq_zydis: Zydis's decoder and formatter
# on Zycore, static, as the imported targets Zydis::Zydis and Zycore::Zycore (the names of
# their own packages). With vcpkg its port; elsewhere, in every tree, built from bookworm's
# source packages, Zycore from its own package's source. Sets MQ_ZYDIS_LICENCE and
# MQ_ZYCORE_LICENCE, the files of their licences, and MQ_ZYDIS_BUILT, whether the libraries
# are built here (and installed with the package; with vcpkg the package finds the port).
if(TARGET mq_zydis)
  return()
endif()
add_library(mq_zydis INTERFACE)
set_target_properties(mq_zydis PROPERTIES EXPORT_NAME zydis)
target_link_libraries(mq_zydis INTERFACE Zydis::Zydis)

if(VCPKG_TOOLCHAIN)
  find_package(zydis CONFIG REQUIRED)
  set(mq_vcpkg_share ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/share)
  set(MQ_ZYDIS_LICENCE ${mq_vcpkg_share}/zydis/copyright)
  set(MQ_ZYCORE_LICENCE ${mq_vcpkg_share}/zycore/copyright)
  set(MQ_ZYDIS_BUILT OFF)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/SourcePackage.cmake)
mq_source_package_version(mq_zycore_version zycore-c)
mq_source_package_dir(mq_zycore_source zycore-c ${mq_zycore_version})
mq_source_package_version(mq_zydis_version zydis)
mq_source_package_dir(mq_zydis_source zydis ${mq_zydis_version})

# Zydis's project builds Zycore in its folder zycore/.
set(mq_zycore_library zycore/${CMAKE_STATIC_LIBRARY_PREFIX}Zycore${CMAKE_STATIC_LIBRARY_SUFFIX})
set(mq_zydis_library ${CMAKE_STATIC_LIBRARY_PREFIX}Zydis${CMAKE_STATIC_LIBRARY_SUFFIX})
mq_build_source_package(
  NAME zydis
  LIBRARIES ${mq_zydis_library} ${mq_zycore_library}
  BUILD_TARGETS Zydis Zycore
  OPTIONS -DZYAN_ZYCORE_PATH=${mq_zycore_source} -DZYAN_SYSTEM_ZYCORE=OFF
    -DZYDIS_BUILD_SHARED_LIB=OFF -DZYCORE_BUILD_SHARED_LIB=OFF
    -DZYDIS_FEATURE_DECODER=ON -DZYDIS_FEATURE_FORMATTER=ON -DZYDIS_FEATURE_ENCODER=OFF
    -DZYDIS_BUILD_TOOLS=OFF -DZYDIS_BUILD_EXAMPLES=OFF -DZYDIS_BUILD_DOXYGEN=OFF -DZYDIS_BUILD_MAN=OFF
    -DZYCORE_BUILD_TESTS=OFF -DZYCORE_BUILD_EXAMPLES=OFF)
# Without ZYCORE_STATIC_BUILD and ZYDIS_STATIC_BUILD, their headers declare every function
# as imported from a DLL.
mq_import_source_package_library(Zycore::Zycore
  NAME zydis
  LIBRARY ${mq_zycore_library}
  INCLUDES ${mq_zycore_source}/include zycore
  DEFINITIONS ZYCORE_STATIC_BUILD)
mq_import_source_package_library(Zydis::Zydis
  NAME zydis
  LIBRARY ${mq_zydis_library}
  INCLUDES source/include .
  DEFINITIONS ZYDIS_STATIC_BUILD
  LINK_LIBRARIES Zycore::Zycore)

set(MQ_ZYDIS_LICENCE ${mq_zydis_source}/LICENSE)
set(MQ_ZYCORE_LICENCE ${mq_zycore_source}/LICENSE)
set(MQ_ZYDIS_BUILT ON)
