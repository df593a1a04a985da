# Project-wide compiler settings, kept in one place. Nothing here reaches a project
# that consumes the framework: its targets link these settings as a build interface.
add_library(mq_options INTERFACE)
target_compile_features(mq_options INTERFACE cxx_std_20)
if(MSVC)
  target_compile_options(mq_options INTERFACE /W4 /permissive- /utf-8 /EHsc)
  target_compile_definitions(mq_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
else()
  target_compile_options(mq_options INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion)
  if(WIN32)
    target_compile_definitions(mq_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
    # Everything links the mingw runtime statically: the DLL must need nothing beside it.
    target_link_options(mq_options INTERFACE -static -static-libgcc -static-libstdc++)
  endif()
endif()
# ./dev builds the Windows trees, GCC's and Clang's, with every warning an error; a build of
# the framework by hand keeps them warnings, since another compiler may warn of more.
option(MQ_WARNINGS_AS_ERRORS "Make the compiler's warnings errors in the project's own code" OFF)
if(MQ_WARNINGS_AS_ERRORS AND MSVC)
  target_compile_options(mq_options INTERFACE /WX)
elseif(MQ_WARNINGS_AS_ERRORS)
  target_compile_options(mq_options INTERFACE -Werror)
endif()
# Source paths relative to the project's root and no time stamp, for every target here.
mq_path_free(mq_options INTERFACE)

# MSVC: the static runtime everywhere, so that the framework's libraries fit a plug-in
# made by mq_add_plugin (vcpkg's static triplet builds its packages the same way).
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")

# The sanitizers' flags, which the libraries built from source packages take too.
set(MQ_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(MQ_SANITIZE)
  target_compile_options(mq_options INTERFACE ${MQ_SANITIZER_FLAGS})
  target_link_options(mq_options INTERFACE -fsanitize=address,undefined)
endif()
