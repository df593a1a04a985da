# This plug-in's release, made by mq_add_plugin like every plug-in's: the stripped DLL in
# Moravelquintarde-<version>.zip and its debug information beside it. The end-to-end tests
# load this stripped DLL; "release" is the target ./dev package builds.
if(NOT MINGW)
  return()
endif()

get_target_property(MQ_RELEASE_DLL Moravelquintarde MQ_RELEASE_DLL)
get_target_property(MQ_RELEASE_CHECK Moravelquintarde MQ_RELEASE_CHECK)
get_target_property(mq_release_archive Moravelquintarde MQ_RELEASE_ARCHIVE)

# For ./dev, which names the archive in its own output and benchmarks the stripped DLL.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-archive.txt CONTENT "${mq_release_archive}\n")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-dll.txt CONTENT "${MQ_RELEASE_DLL}\n")
add_custom_target(release DEPENDS Moravelquintarde_release)
