# cmake --install: the headers, the framework's libraries and the CMake package, so that
# a plug-in author's project finds them with find_package(Moravelquintarde CONFIG) and
# makes its plug-in with mq_add_plugin; the cross toolchain files (GCC's and Clang's)
# beside the package's files; the stand-in game (tools/standin); the licence, the authors' guide and its examples.
include(CMakePackageConfigHelpers)

# The tests install on every build: name only the files that changed.
if(NOT DEFINED CMAKE_INSTALL_MESSAGE)
  set(CMAKE_INSTALL_MESSAGE LAZY)
endif()

set(mq_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

# A native build's package (the neutral library alone) would take the cross package's
# place in a shared prefix: the same library file, the same targets file. Natively a plain
# install therefore installs versionlib alone, and the neutral package only when asked
# for by its component, neutral-package.
set(mq_package_install)
if(NOT WIN32)
  set(mq_package_install COMPONENT neutral-package EXCLUDE_FROM_ALL)
endif()
set(mq_package_build_dir ${PROJECT_BINARY_DIR}/package)

set(mq_libraries mq_neutral)
if(TARGET mq_framework)
  list(APPEND mq_libraries mq_framework)
endif()
# Each library with its public headers, and only those: the internal ones lie beside the
# sources, and a native install has the neutral ones alone. mq::zydis, in their link
# interface, names the decoder's libraries, which the package config makes targets of.
install(TARGETS ${mq_libraries} mq_zydis
  EXPORT ${PROJECT_NAME}Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} ${mq_package_install}
  FILE_SET HEADERS DESTINATION ${MQ_INSTALL_INCLUDEDIR}
  ${mq_package_install})
install(EXPORT ${PROJECT_NAME}Targets NAMESPACE mq:: DESTINATION ${mq_package_dir} ${mq_package_install})

# The decoder's libraries built here, in a folder of the package's own, where no other copy
# of them in the prefix is taken for them; the package config makes their targets again.
# With vcpkg the config finds the port.
set(MQ_PACKAGE_ZYDIS "")
set(MQ_PACKAGE_ZYCORE "")
if(MQ_ZYDIS_BUILT)
  set(mq_decoder_dir ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME})
  foreach(library IN ITEMS Zydis Zycore)
    get_target_property(location ${library}::${library} IMPORTED_LOCATION)
    get_filename_component(file ${location} NAME)
    string(TOUPPER ${library} name)
    set(MQ_PACKAGE_${name} ${mq_decoder_dir}/${file})
    install(FILES ${location} DESTINATION ${mq_decoder_dir} ${mq_package_install})
  endforeach()
endif()
# Their licences, with the package.
set(mq_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${MQ_ZYDIS_LICENCE} DESTINATION ${mq_doc_dir}/zydis ${mq_package_install})
install(FILES ${MQ_ZYCORE_LICENCE} DESTINATION ${mq_doc_dir}/zycore-c ${mq_package_install})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${PROJECT_NAME}Config.cmake.in
  ${mq_package_build_dir}/${PROJECT_NAME}Config.cmake
  INSTALL_DESTINATION ${mq_package_dir})
write_basic_package_version_file(${mq_package_build_dir}/${PROJECT_NAME}ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${mq_package_build_dir}/${PROJECT_NAME}Config.cmake
    ${mq_package_build_dir}/${PROJECT_NAME}ConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/MoravelquintardeDependencies.cmake
    ${PROJECT_SOURCE_DIR}/cmake/MoravelquintardePlugin.cmake
    ${PROJECT_SOURCE_DIR}/cmake/PluginVersionRecord.cpp.in
    ${PROJECT_SOURCE_DIR}/cmake/PluginVersion.rc.in
    ${PROJECT_SOURCE_DIR}/cmake/PluginNotice.rc.in
    ${PROJECT_SOURCE_DIR}/cmake/Archive.cmake
    ${PROJECT_SOURCE_DIR}/cmake/CheckRelease.cmake
    ${PROJECT_SOURCE_DIR}/cmake/RunStandin.cmake
    ${PROJECT_SOURCE_DIR}/cmake/StandinWine.cmake
    ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-clang.cmake
  DESTINATION ${mq_package_dir} ${mq_package_install})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/authors.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME} ${mq_package_install})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}
  ${mq_package_install} FILES_MATCHING PATTERN "*.cpp" PATTERN "CMakeLists.txt" PATTERN "README.md")

# The new-project command of the cross package, cmake -P <datadir>/Moravelquintarde/new-plugin.cmake,
# and the files it writes. It finds the package from its own folder.
if(TARGET mq_framework)
  set(mq_new_plugin_dir ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
  file(RELATIVE_PATH MQ_PREFIX_FROM_DATA /prefix/${mq_new_plugin_dir} /prefix)
  set(MQ_PACKAGE_DIR ${mq_package_dir})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/new-plugin/new-plugin.cmake.in ${mq_package_build_dir}/new-plugin.cmake @ONLY)
  install(FILES ${mq_package_build_dir}/new-plugin.cmake DESTINATION ${mq_new_plugin_dir})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/cmake/new-plugin/project/ DESTINATION ${mq_new_plugin_dir}/new-plugin USE_SOURCE_PERMISSIONS)
  install(FILES ${PROJECT_SOURCE_DIR}/.clang-format DESTINATION ${mq_new_plugin_dir}/new-plugin)
endif()
