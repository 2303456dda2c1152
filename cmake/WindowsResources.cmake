# The Windows resources of a shipped program: its version (Explorer's Details tab), its icon (drawn
# by tools/skingen with the skin) and its application manifest, from one resource script and one
# manifest template filled with the build's values.

set(AUTOPATCH_PRODUCT_NAME "Fernwick" CACHE STRING "Product name in the Windows programs' version resource and the installer")
set(AUTOPATCH_COMPANY_NAME "Melodane" CACHE STRING "Publisher's name in the Windows programs' version resource and the installer")

# autopatch_windows_resources(TARGET FILE_NAME name DESCRIPTION text VERSION a,b,c,d): compiles the
# resources into TARGET (nothing on other systems).
function(autopatch_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(RC "" "FILE_NAME;DESCRIPTION;VERSION" "" ${ARGN})
  string(REPLACE "," "." RC_VERSION_DOTS "${RC_VERSION}")
  set(RC_VERSION_COMMAS "${RC_VERSION}")
  set(RC_PRODUCT "${AUTOPATCH_PRODUCT_NAME}")
  set(RC_COMPANY "${AUTOPATCH_COMPANY_NAME}")
  string(MAKE_C_IDENTIFIER "${AUTOPATCH_COMPANY_NAME}" RC_COMPANY_ID)
  get_filename_component(RC_INTERNAL_NAME "${RC_FILE_NAME}" NAME_WE)
  set(RC_ICON "${AUTOPATCH_PROGRAM_ICON}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(RC_MANIFEST "${dir}/program.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows.manifest.in ${RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows_resources.rc.in ${dir}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/program.rc)
  set_source_files_properties(${dir}/program.rc PROPERTIES OBJECT_DEPENDS "${RC_MANIFEST};${AUTOPATCH_PROGRAM_ICON}")
  add_dependencies(${target} skin_pictures)
endfunction()
