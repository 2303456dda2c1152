# Checks of the release settings a launcher is built with. A launcher with a key it cannot read
# would refuse every update, so a key that is not one stops the configure step instead.
# Also usable as a script: cmake -DAUTOPATCH_PUBLISHER_KEY=... -DAUTOPATCH_RELEASE_CHANNEL=...
# -DAUTOPATCH_ROOT_KEYS=... -DAUTOPATCH_ROOT_THRESHOLD=... -P ReleaseSettings.cmake (the tests run it so).

# An Ed25519 public key as patchctl keygen prints it: base64 of 32 bytes, 44 characters, the last
# one "=", the one before it carrying no bits beyond the key's.
function(autopatch_is_public_key key out)
  string(REPEAT "[A-Za-z0-9+/]" 42 body)
  if(key MATCHES "^${body}[AEIMQUYcgkosw048]=$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(autopatch_check_publisher_key key)
  if(key STREQUAL "")
    return()
  endif()
  autopatch_is_public_key("${key}" is_key)
  if(NOT is_key)
    string(LENGTH "${key}" length)
    message(FATAL_ERROR "AUTOPATCH_PUBLISHER_KEY is not a publisher's public key: expected the 44 characters "
                        "that patchctl keygen prints (base64 of 32 bytes, ending in \"=\"), got ${length} "
                        "characters \"${key}\". Check for spaces, a cut copy, or the secret key pasted instead.")
  endif()
endfunction()

# The root keys of the root of trust, "KEY,KEY,...", each once, and a threshold from 1 to their
# number; a launcher built with them takes its release keys from the root of trust, so it is
# built without a publisher key.
function(autopatch_check_root_keys keys threshold publisher_key)
  if(keys STREQUAL "")
    return()
  endif()
  if(NOT publisher_key STREQUAL "")
    message(FATAL_ERROR "AUTOPATCH_ROOT_KEYS and AUTOPATCH_PUBLISHER_KEY are both set: a launcher that knows the "
                        "root of trust takes its release keys from it; clear AUTOPATCH_PUBLISHER_KEY.")
  endif()
  if(keys MATCHES "(^,|,,|,$)")
    message(FATAL_ERROR "AUTOPATCH_ROOT_KEYS \"${keys}\" is not a list of root keys (an empty item): expected "
                        "the keys patchctl root init prints, separated by commas, each once, without spaces.")
  endif()
  string(REPLACE "," ";" list "${keys}")
  list(LENGTH list count)
  set(seen "")
  foreach(key IN LISTS list)
    autopatch_is_public_key("${key}" is_key)
    list(FIND seen "${key}" repeated)
    if(NOT is_key)
      set(problem "\"${key}\" is not a public key")
    elseif(NOT repeated EQUAL -1)
      set(problem "\"${key}\" is given twice")
    endif()
    if(DEFINED problem)
      message(FATAL_ERROR "AUTOPATCH_ROOT_KEYS \"${keys}\" is not a list of root keys (${problem}): expected "
                          "the keys patchctl root init prints, separated by commas, each once, without spaces.")
    endif()
    list(APPEND seen "${key}")
  endforeach()
  if(NOT threshold MATCHES "^[1-9][0-9]*$" OR threshold GREATER count)
    message(FATAL_ERROR "AUTOPATCH_ROOT_THRESHOLD \"${threshold}\" is not a threshold: a number from 1 to the "
                        "${count} root keys of AUTOPATCH_ROOT_KEYS.")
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
  if(DEFINED AUTOPATCH_ROOT_KEYS)
    autopatch_check_root_keys("${AUTOPATCH_ROOT_KEYS}" "${AUTOPATCH_ROOT_THRESHOLD}" "${AUTOPATCH_PUBLISHER_KEY}")
  endif()
  if(DEFINED AUTOPATCH_RELEASE_CHANNEL)
    autopatch_check_release_channel("${AUTOPATCH_RELEASE_CHANNEL}")
  endif()
endif()
