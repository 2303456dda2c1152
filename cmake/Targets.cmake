# One way to declare the project's own targets: strict warnings on our code only.
set(AUTOPATCH_WARNINGS -Wall -Wextra -Werror)
# GCC 12 at -O2/-O3 reports false -Wrestrict overlaps inside std::string (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND AUTOPATCH_WARNINGS -Wno-restrict)
endif()

# autopatch_library(NAME SOURCES... [DEPS targets...])
function(autopatch_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${AUTOPATCH_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# autopatch_executable(NAME SOURCES... [DEPS targets...])
function(autopatch_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${AUTOPATCH_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# autopatch_test(NAME LABEL SOURCES... [DEPS targets...]): one GoogleTest binary, its cases registered with CTest.
function(autopatch_test name label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${AUTOPATCH_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  set(extra_properties)
  if(label STREQUAL "gui")
    # GUI tests share one X server and its pointer: one at a time.
    set(extra_properties RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${extra_properties} DISCOVERY_TIMEOUT 60)
endfunction()
