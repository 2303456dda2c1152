# Publisher values compiled into the programs. The demo preset points them at the local demo server.
set(AUTOPATCH_DEFAULT_PATCH_SERVER "patch.example.net" CACHE STRING
  "Patch server the region list is fetched from")
set(AUTOPATCH_BACKUP_PATCH_SERVER "patch2.example.net" CACHE STRING
  "Backup patch server for the region list")
set(AUTOPATCH_WEBSITE_HOST "www.example.net" CACHE STRING
  "Official web site host named in player messages")
set(AUTOPATCH_REQUEST_HOST "www.example.net" CACHE STRING
  "Host of the publisher request page (path /request.php)")
# The crash prompt asks whether to send the report only when both of these are set.
set(AUTOPATCH_CRASH_RECIPIENT "" CACHE STRING "Where crash reports are to be sent")
set(AUTOPATCH_CRASH_MAIL_SERVER "" CACHE STRING "Mail server crash reports are to be sent through")
set(AUTOPATCH_LAUNCHER_VERSION "8,12,22,15" CACHE STRING
  "The launcher's own version a,b,c,d; one shipped to players needs a higher one than theirs")
if(NOT AUTOPATCH_LAUNCHER_VERSION MATCHES "^[0-9]+,[0-9]+,[0-9]+,[0-9]+$")
  message(FATAL_ERROR
    "AUTOPATCH_LAUNCHER_VERSION must be a,b,c,d (each 0..255): ${AUTOPATCH_LAUNCHER_VERSION}")
endif()
set(AUTOPATCH_PUBLISHER_KEY "" CACHE STRING
  "Publisher's Ed25519 public key (base64, patchctl keygen); empty: releases are not checked")
set(AUTOPATCH_ROOT_KEYS "" CACHE STRING
  "Root keys of the root of trust, KEY,KEY,... as patchctl root init prints them; empty: none")
set(AUTOPATCH_ROOT_THRESHOLD "1" CACHE STRING
  "How many of AUTOPATCH_ROOT_KEYS must sign a root of trust")
set(AUTOPATCH_RELEASE_CHANNEL "live" CACHE STRING
  "Release channel whose signed releases the launcher installs")
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseSettings.cmake)
autopatch_check_publisher_key("${AUTOPATCH_PUBLISHER_KEY}")
autopatch_check_root_keys("${AUTOPATCH_ROOT_KEYS}" "${AUTOPATCH_ROOT_THRESHOLD}"
  "${AUTOPATCH_PUBLISHER_KEY}")
autopatch_check_release_channel("${AUTOPATCH_RELEASE_CHANNEL}")

# autopatch_branding_source(OUTPUT [DEFAULT_PATCH_SERVER host] [BACKUP_PATCH_SERVER host]): writes a
# source file defining the branding values, the cache values unless given. A program that lists
# it among its sources uses those values instead of the library's.
function(autopatch_branding_source output)
  cmake_parse_arguments(ARG "" "DEFAULT_PATCH_SERVER;BACKUP_PATCH_SERVER" "" ${ARGN})
  set(BRANDING_LAUNCHER_VERSION ${AUTOPATCH_LAUNCHER_VERSION})
  set(BRANDING_DEFAULT_PATCH_SERVER ${AUTOPATCH_DEFAULT_PATCH_SERVER})
  set(BRANDING_BACKUP_PATCH_SERVER ${AUTOPATCH_BACKUP_PATCH_SERVER})
  if(ARG_DEFAULT_PATCH_SERVER)
    set(BRANDING_DEFAULT_PATCH_SERVER ${ARG_DEFAULT_PATCH_SERVER})
  endif()
  if(ARG_BACKUP_PATCH_SERVER)
    set(BRANDING_BACKUP_PATCH_SERVER ${ARG_BACKUP_PATCH_SERVER})
  endif()
  set(BRANDING_WEBSITE_HOST ${AUTOPATCH_WEBSITE_HOST})
  set(BRANDING_REQUEST_HOST ${AUTOPATCH_REQUEST_HOST})
  set(BRANDING_CRASH_RECIPIENT ${AUTOPATCH_CRASH_RECIPIENT})
  set(BRANDING_CRASH_MAIL_SERVER ${AUTOPATCH_CRASH_MAIL_SERVER})
  set(BRANDING_PUBLISHER_KEY ${AUTOPATCH_PUBLISHER_KEY})
  set(BRANDING_ROOT_KEYS ${AUTOPATCH_ROOT_KEYS})
  set(BRANDING_ROOT_THRESHOLD ${AUTOPATCH_ROOT_THRESHOLD})
  set(BRANDING_RELEASE_CHANNEL ${AUTOPATCH_RELEASE_CHANNEL})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/branding.cpp.in ${output} @ONLY)
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/branding.h.in ${PROJECT_BINARY_DIR}/generated/branding.h
  @ONLY)
autopatch_branding_source(${PROJECT_BINARY_DIR}/generated/branding.cpp)
add_library(branding STATIC ${PROJECT_BINARY_DIR}/generated/branding.cpp)
target_include_directories(branding PUBLIC ${PROJECT_BINARY_DIR}/generated)
