# lex_version_block(<target> DESCRIPTION <text> INTERNAL_NAME <name> ORIGINAL_FILENAME <file>
#                   [COMMENTS <text>])
#
# Compiles the version block of platform/versioninfo.h into <target> (a program or a shared
# library): FileVersion and ProductVersion from LEX_FILE_VERSION, the company, product and
# copyright of the project, the values given here, translation Russian / Windows-1251.
# The block's source is added to the target itself, never to a static library, so the
# linker cannot drop it.

set(LEX_FILE_VERSION "1.0.0.1" CACHE STRING
    "File version of the module library and the programs (four numbers separated by dots)")
if(NOT LEX_FILE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "LEX_FILE_VERSION must be four numbers separated by dots: ${LEX_FILE_VERSION}")
endif()
set(LEX_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versionblock.cpp.in CACHE INTERNAL "template of lex_version_block")

function(lex_version_block target)
  cmake_parse_arguments(V "" "DESCRIPTION;INTERNAL_NAME;ORIGINAL_FILENAME;COMMENTS" "" ${ARGN})
  set(VERSION_COMPANY "Veltsoft")
  set(VERSION_PRODUCT "Лексория")
  set(VERSION_COPYRIGHT "© Veltsoft")
  set(VERSION_FILE "${LEX_FILE_VERSION}")
  set(VERSION_DESCRIPTION "${V_DESCRIPTION}")
  set(VERSION_INTERNAL "${V_INTERNAL_NAME}")
  set(VERSION_ORIGINAL "${V_ORIGINAL_FILENAME}")
  set(VERSION_COMMENTS "${V_COMMENTS}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_versionblock.cpp)
  configure_file(${LEX_VERSION_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
