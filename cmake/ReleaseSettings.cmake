# Checks of the release settings a launcher is built with. A launcher with a key it cannot read
# would refuse every update, so a key that is not one stops the configure step instead.
# Also usable as a script: cmake -DAUTOPATCH_PUBLISHER_KEY=... -DAUTOPATCH_RELEASE_CHANNEL=... -P
# ReleaseSettings.cmake (the tests run it so).

# An Ed25519 public key as patchctl keygen prints it: base64 of 32 bytes, 44 characters, the last
# one "=", the one before it carrying no bits beyond the key's.
function(autopatch_check_publisher_key key)
  if(key STREQUAL "")
    return()
  endif()
  string(REPEAT "[A-Za-z0-9+/]" 42 body)
  if(NOT key MATCHES "^${body}[AEIMQUYcgkosw048]=$")
    string(LENGTH "${key}" length)
    message(FATAL_ERROR "AUTOPATCH_PUBLISHER_KEY is not a publisher's public key: expected the 44 characters "
                        "that patchctl keygen prints (base64 of 32 bytes, ending in \"=\"), got ${length} "
                        "characters \"${key}\". Check for spaces, a cut copy, or the secret key pasted instead.")
  endif()
endfunction()

# The channel whose releases a launcher installs: 1 to 32 of a-z, 0-9, ".", "_" and "-".
function(autopatch_check_release_channel channel)
  string(LENGTH "${channel}" length)
  if(length GREATER 32 OR NOT channel MATCHES "^[a-z0-9._-]+$")
    message(FATAL_ERROR "AUTOPATCH_RELEASE_CHANNEL \"${channel}\" is not a channel name: 1 to 32 of a-z, 0-9, "
                        "\".\", \"_\" and \"-\" (for example live or beta).")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  autopatch_check_publisher_key("${AUTOPATCH_PUBLISHER_KEY}")
  if(DEFINED AUTOPATCH_RELEASE_CHANNEL)
    autopatch_check_release_channel("${AUTOPATCH_RELEASE_CHANNEL}")
  endif()
endif()
