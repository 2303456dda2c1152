# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for
# std::thread and std::mutex). The libraries come from the prefix `scripts/windows-deps` builds,
# named after a hash of that script as it names it, so a changed recipe is never mixed with an
# old prefix. Test programs run under Wine (scripts/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(AUTOPATCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${AUTOPATCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AUTOPATCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AUTOPATCH_MINGW_TRIPLE}-windres)

get_filename_component(autopatch_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(SHA256 "${autopatch_source_root}/scripts/windows-deps" autopatch_recipe_hash)
string(SUBSTRING "${autopatch_recipe_hash}" 0 12 autopatch_recipe_hash)
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(autopatch_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(autopatch_cache "$ENV{HOME}/.cache")
endif()
set(AUTOPATCH_MINGW_PREFIX "${autopatch_cache}/autopatch-mingw-${autopatch_recipe_hash}")
if(NOT EXISTS "${AUTOPATCH_MINGW_PREFIX}/.complete")
  message(FATAL_ERROR "The Windows libraries are not built: run scripts/setup --windows")
endif()

# Only the prefix and the compiler's own sysroot: never the Linux headers and libraries.
set(CMAKE_FIND_ROOT_PATH "${AUTOPATCH_MINGW_PREFIX}" "/usr/${AUTOPATCH_MINGW_TRIPLE}")
set(CMAKE_PREFIX_PATH "${AUTOPATCH_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${AUTOPATCH_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR "${autopatch_source_root}/scripts/wine-run")
