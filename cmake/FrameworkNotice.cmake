# The framework's notice, which its licence asks every copy to carry: mq_add_plugin puts it
# in the resources of each plug-in built on the framework, in this build and from the
# installed package, beside whose CMake files it is installed.
set(MQ_FRAMEWORK_NOTICE ${PROJECT_BINARY_DIR}/package/FrameworkNotice.txt)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE mq_license)
file(CONFIGURE OUTPUT ${MQ_FRAMEWORK_NOTICE} CONTENT
  "This plug-in is built on the ${PROJECT_NAME} framework ${PROJECT_VERSION}, which comes with this notice:\n\n${mq_license}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  install(FILES ${MQ_FRAMEWORK_NOTICE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})
endif()
