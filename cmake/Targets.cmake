# One way to declare the project's own targets: strict warnings on our code only, dependencies
# that stay where they are used, and only a module's public headers in reach of its users.
# Warnings fail the build in the project's presets and CI; a packager's build with other flags or
# a newer compiler reports them and goes on.
option(AUTOPATCH_WERROR "Treat compiler warnings as errors (on in the presets and CI)" OFF)
set(AUTOPATCH_WARNINGS -Wall -Wextra)
if(AUTOPATCH_WERROR)
  list(APPEND AUTOPATCH_WARNINGS -Werror)
endif()
# GCC 12 at -O2/-O3 reports false -Wrestrict overlaps inside std::string (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND AUTOPATCH_WARNINGS -Wno-restrict)
endif()

# Makes root/<module>/<header> a link to each header of the calling folder, afresh at every
# configure, so that a header removed from the list is out of reach at once.
function(autopatch_header_tree root module)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${module})
  foreach(header ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${module}: public header ${header} does not exist")
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${module}/${header} SYMBOLIC)
  endforeach()
endfunction()

# autopatch_library(NAME SOURCES... [PUBLIC_HEADERS h...] [DEPS targets...] [PRIVATE_DEPS targets...])
# A module of src/. Its users include only its PUBLIC_HEADERS (every header of its folder when
# none are named) as "<module>/<header>"; its own sources reach all of its headers. DEPS are the
# libraries its public headers include (its users get them too); PRIVATE_DEPS are used by its
# sources only (third-party libraries as a rule), so their headers reach nobody above.
function(autopatch_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH module ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT ARG_PUBLIC_HEADERS)
    set(ARG_PUBLIC_HEADERS ${headers})
  endif()
  autopatch_header_tree(${PROJECT_BINARY_DIR}/headers/private/${name} ${module} ${headers})
  autopatch_header_tree(${PROJECT_BINARY_DIR}/headers/public/${name} ${module} ${ARG_PUBLIC_HEADERS})
  target_include_directories(${name}
    PRIVATE ${PROJECT_BINARY_DIR}/headers/private/${name}
    PUBLIC ${PROJECT_BINARY_DIR}/headers/public/${name})
  target_compile_options(${name} PRIVATE ${AUTOPATCH_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Windows programs take the system's libraries from the system folder only, never from their
# own folder (the launcher's is the game folder it writes to): each program calls
# platform::LoadSystemLibrariesFromSystemFolderOnly() first thing in main, and every library it
# imports but the kernel, the C runtime, advapi32 and ws2_32 is delay-loaded, so that none is
# loaded before that call: those Windows does not take from the system folder by itself (not among
# its KnownDLLs), and those that load others at their own start (Wine's user32 imports version,
# and user32 comes with gdi32, shell32, ole32 and oleaut32). Their delay-import libraries are made
# here from mingw-w64's import libraries of the same names and found before those: GNU ld takes
# dlltool's delay-import libraries; lld delay-loads what short import libraries of llvm-dlltool
# name (it loads GNU ones at start-up whatever it is told).
set(AUTOPATCH_NOT_KNOWN_DLLS bcrypt crypt32 dbghelp secur32 version iphlpapi)
set(AUTOPATCH_DELAY_LOADED_DLLS ${AUTOPATCH_NOT_KNOWN_DLLS} user32 gdi32 shell32 ole32 oleaut32)
set(AUTOPATCH_DELAY_LIBRARY_DIR ${PROJECT_BINARY_DIR}/delay-load)

function(autopatch_make_delay_libraries)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    string(REGEX MATCH "^[0-9]+" major ${CMAKE_CXX_COMPILER_VERSION})
    find_program(AUTOPATCH_LLVM_DLLTOOL NAMES llvm-dlltool-${major} llvm-dlltool REQUIRED)
  endif()
  file(MAKE_DIRECTORY ${AUTOPATCH_DELAY_LIBRARY_DIR})
  foreach(dll ${AUTOPATCH_DELAY_LOADED_DLLS})
    unset(import_library)
    find_library(import_library NAMES lib${dll}.a REQUIRED NO_CACHE)
    # Every function the import library names (its "T" thunks; data cannot be delay-loaded).
    execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import_library} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z0-9_@]+" thunks "${symbols}")
    list(TRANSFORM thunks REPLACE "^[0-9a-f]+ T " "")
    list(REMOVE_DUPLICATES thunks)
    list(JOIN thunks "\n" exports)
    set(definition "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    # Made again only when what it is made from changed: a new library relinks every program.
    set(library ${AUTOPATCH_DELAY_LIBRARY_DIR}/lib${dll}.a)
    set(made "")
    if(EXISTS ${AUTOPATCH_DELAY_LIBRARY_DIR}/${dll}.def)
      file(READ ${AUTOPATCH_DELAY_LIBRARY_DIR}/${dll}.def made)
    endif()
    if(EXISTS ${library} AND made STREQUAL definition)
      continue()
    endif()
    file(WRITE ${AUTOPATCH_DELAY_LIBRARY_DIR}/${dll}.def "${definition}")
    file(REMOVE ${library})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(make ${AUTOPATCH_LLVM_DLLTOOL} -m i386:x86-64 -d ${dll}.def -l ${library})
    else()
      set(make ${CMAKE_DLLTOOL} --output-delaylib ${library} --input-def ${dll}.def --dllname ${dll}.dll)
    endif()
    execute_process(COMMAND ${make} WORKING_DIRECTORY ${AUTOPATCH_DELAY_LIBRARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()
if(WIN32)
  autopatch_make_delay_libraries()
endif()

# Makes a Windows program delay-load the libraries above (nothing elsewhere).
function(autopatch_system_libraries_only name)
  if(NOT WIN32)
    return()
  endif()
  target_link_directories(${name} BEFORE PRIVATE ${AUTOPATCH_DELAY_LIBRARY_DIR})
  # Found through -l, they are no dependency the build tool sees by itself.
  list(TRANSFORM AUTOPATCH_DELAY_LOADED_DLLS REPLACE "(.+)" "${AUTOPATCH_DELAY_LIBRARY_DIR}/lib\\1.a" OUTPUT_VARIABLE libraries)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${libraries})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(TRANSFORM AUTOPATCH_DELAY_LOADED_DLLS REPLACE "(.+)" "-Wl,--delayload=\\1.dll" OUTPUT_VARIABLE options)
    target_link_options(${name} PRIVATE ${options})
  endif()
endfunction()

# autopatch_executable(NAME SOURCES... [DEPS targets...])
function(autopatch_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${AUTOPATCH_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  autopatch_system_libraries_only(${name})
endfunction()

# autopatch_test(NAME LABEL SOURCES... [DEPS targets...] [RESOURCE_LOCK name]): one GoogleTest
# binary, its cases registered with CTest (none of them at the same time as another test that
# names the same lock). Tests look inside the modules they test: they reach every header of src/.
function(autopatch_test name label)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${AUTOPATCH_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main)
  autopatch_system_libraries_only(${name})
  include(GoogleTest)
  set(extra_properties)
  if(label STREQUAL "gui")
    # GUI tests share one X server and its pointer: one at a time. Under Wine they keep the X
    # display that other tests run without.
    set(extra_properties RESOURCE_LOCK x_display)
    if(WIN32)
      list(APPEND extra_properties ENVIRONMENT AUTOPATCH_WINE_DISPLAY=1)
    endif()
  elseif(ARG_RESOURCE_LOCK)
    set(extra_properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${extra_properties} DISCOVERY_TIMEOUT 60)
endfunction()
