cmake_minimum_required(VERSION 3.20)
# The configure step refuses a publisher key or a release channel that is not one, with a message
# that says which setting is wrong; a key as patchctl keygen prints it passes.
# Run as: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P release_settings_test.cmake
set(good_key "0CG5+kPIb2NLEDErXL/7ij7qc2z9KIiwE3P+o82FzHM=")
set(secret_key "VTvKnzBux+5LC/OnxkBw8ZLqOY9zBwuk7/IbrIWaao1JHg/NRvW9xL8w+/Pk2kYLJciEfg3mDo+92g00Zqe69Q==")

set(failures 0)
macro(fail what)
  message(SEND_ERROR "FAILED: ${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

# The real configure step of the tree, in one build folder (the compiler is detected once). A
# value with a trailing space only gets into the cache through a cache script (-D trims it).
function(configure_with name value out_result out_output)
  set(key "")
  set(channel "live")
  if(name STREQUAL "AUTOPATCH_PUBLISHER_KEY")
    set(key "${value}")
  else()
    set(channel "${value}")
  endif()
  file(WRITE "${WORK_DIR}/settings.cmake"
       "set(AUTOPATCH_PUBLISHER_KEY \"${key}\" CACHE STRING \"\" FORCE)\n"
       "set(AUTOPATCH_RELEASE_CHANNEL \"${channel}\" CACHE STRING \"\" FORCE)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -C ${WORK_DIR}/settings.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# name | value | what is wrong
set(cases
  "AUTOPATCH_PUBLISHER_KEY|${good_key} |a trailing space"
  "AUTOPATCH_PUBLISHER_KEY|0CG5+kPIb2NLEDErXL/7ij7qc2z9KIiwE3P+o82FzHM|the closing = cut off"
  "AUTOPATCH_PUBLISHER_KEY|${secret_key}|the secret key pasted instead"
  "AUTOPATCH_PUBLISHER_KEY|0CG5+kPIb2NLEDErXL/7ij7qc2z9KIiwE3P+o82FzHN=|bits beyond the key's 32 bytes"
  "AUTOPATCH_RELEASE_CHANNEL|Beta|a capital letter"
  "AUTOPATCH_RELEASE_CHANNEL||an empty channel")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 value)
  list(GET fields 2 what)
  configure_with(${name} "${value}" result output)
  if(result EQUAL 0)
    fail("${what}: the configure step succeeded")
  endif()
  string(FIND "${output}" "${name} \"${value}\" is not" named_value)
  string(FIND "${output}" "${name} is not a publisher's public key" named_key)
  if(named_value EQUAL -1 AND named_key EQUAL -1)
    fail("${what}: no message naming ${name}:\n${output}")
  endif()
endforeach()

# Keys the configure step takes (checked by the same function, without configuring the tree).
include(${SOURCE_DIR}/cmake/ReleaseSettings.cmake)
autopatch_check_publisher_key("${good_key}")
autopatch_check_publisher_key("")
autopatch_check_release_channel("live")
autopatch_check_release_channel("beta-2.test_1")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
