# The release a player installs: the stripped DLL at the path mod managers unwrap, in
# Moravelquintarde-<version>.zip, and its debug information in a file of its own, which
# the DLL names through a debug link, for reading a player's crash report. Everything
# is made in the build tree from the DLL just linked; the end-to-end tests load this
# stripped DLL, and the release target copies the archive and the debug file to dist/.
# MSVC writes its debug information to a PDB of its own and is left out.
if(NOT MINGW)
  return()
endif()

set(MQ_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the release target puts the archive and the debug information")

set(mq_release_name ${PROJECT_NAME}-${PROJECT_VERSION})
set(mq_release_entry Data/SFSE/Plugins/Moravelquintarde.dll)
set(mq_release_dir ${PROJECT_BINARY_DIR}/release)
set(mq_release_dll ${mq_release_dir}/${mq_release_entry})
set(mq_release_debug ${mq_release_dir}/${mq_release_name}.debug)
set(mq_release_archive ${mq_release_dir}/${mq_release_name}.zip)
set(mq_release_check ${CMAKE_COMMAND} -DARCHIVE=${mq_release_archive} -DENTRY=${mq_release_entry} -DDLL=${mq_release_dll}
  -DDEBUG=${mq_release_debug} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR}
  -P ${PROJECT_SOURCE_DIR}/cmake/CheckRelease.cmake)

# objcopy writes a new time stamp into the image header, unless SOURCE_DATE_EPOCH gives
# one: 0, no time stamp, as the linker leaves it.
set(mq_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
add_custom_command(OUTPUT ${mq_release_dll} ${mq_release_debug}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mq_release_dir}/Data/SFSE/Plugins
  COMMAND ${mq_objcopy} --only-keep-debug $<TARGET_FILE:Moravelquintarde> ${mq_release_debug}
  COMMAND ${mq_objcopy} --strip-all --add-gnu-debuglink=${mq_release_debug} $<TARGET_FILE:Moravelquintarde> ${mq_release_dll}
  DEPENDS Moravelquintarde
  COMMENT "Stripping the plug-in; its debug information goes to ${mq_release_name}.debug")
# Made at every build, since the commit's date is the entry's: the archive changes only
# when its bytes do.
find_program(MQ_ZIP zip)
if(NOT MQ_ZIP)
  message(FATAL_ERROR "zip not found: install Debian's zip, which makes the release archive")
endif()
add_custom_target(mq_release_archive ALL
  COMMAND ${CMAKE_COMMAND} -DZIP=${MQ_ZIP} -DARCHIVE=${mq_release_archive} -DENTRY=${mq_release_entry} -DSOURCE=${PROJECT_SOURCE_DIR}
    -P ${PROJECT_SOURCE_DIR}/cmake/Archive.cmake
  WORKING_DIRECTORY ${mq_release_dir}
  BYPRODUCTS ${mq_release_archive}
  DEPENDS ${mq_release_dll}
  COMMENT "Archiving ${mq_release_name}.zip"
  VERBATIM)
add_custom_target(mq_release_files ALL DEPENDS ${mq_release_dll})
add_dependencies(mq_release_files mq_release_archive)

# The stripped DLL, for the tests that load the file a player gets.
set(MQ_RELEASE_DLL ${mq_release_dll})
set(MQ_RELEASE_CHECK ${mq_release_check})

set(mq_dist_files ${MQ_DIST_DIR}/${mq_release_name}.zip ${MQ_DIST_DIR}/${mq_release_name}.debug)
add_custom_command(OUTPUT ${mq_dist_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MQ_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${mq_release_archive} ${mq_release_debug} ${MQ_DIST_DIR}
  DEPENDS ${mq_release_archive} ${mq_release_debug}
  COMMENT "Copying the archive and the debug information to ${MQ_DIST_DIR}")
# For ./dev, which names the archive in its own output.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-archive.txt CONTENT "${MQ_DIST_DIR}/${mq_release_name}.zip\n")
add_custom_target(release
  COMMAND ${mq_release_check}
  COMMAND ${CMAKE_COMMAND} -E echo "release archive: ${MQ_DIST_DIR}/${mq_release_name}.zip"
  COMMAND ${CMAKE_COMMAND} -E echo "debug information, linked from the DLL: ${MQ_DIST_DIR}/${mq_release_name}.debug"
  DEPENDS ${mq_dist_files}
  COMMENT "Checking the release"
  VERBATIM)
