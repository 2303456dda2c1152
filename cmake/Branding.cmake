# Publisher values compiled into the programs. The demo preset points them at the local demo server.
set(AUTOPATCH_DEFAULT_PATCH_SERVER "patch.example.net" CACHE STRING "Patch server the region list is fetched from")
set(AUTOPATCH_BACKUP_PATCH_SERVER "patch2.example.net" CACHE STRING "Backup patch server for the region list")
set(AUTOPATCH_WEBSITE_HOST "www.example.net" CACHE STRING "Official web site host named in player messages")
set(AUTOPATCH_REQUEST_HOST "www.example.net" CACHE STRING "Host of the publisher request page (path /request.php)")
# The crash prompt asks whether to send the report only when both of these are set.
set(AUTOPATCH_CRASH_RECIPIENT "" CACHE STRING "Where crash reports are to be sent")
set(AUTOPATCH_CRASH_MAIL_SERVER "" CACHE STRING "Mail server crash reports are to be sent through")
set(AUTOPATCH_PUBLISHER_KEY "" CACHE STRING "Publisher's Ed25519 public key (base64, patchctl keygen); empty: releases are not checked")
configure_file(${CMAKE_CURRENT_LIST_DIR}/branding.h.in ${PROJECT_BINARY_DIR}/generated/branding.h @ONLY)
add_library(branding INTERFACE)
target_include_directories(branding INTERFACE ${PROJECT_BINARY_DIR}/generated)
