# Installing and the Debian package.
#
# lexview goes to bin/. The module library, lexdb, lexhost and the update wizard go together
# to the module folder (lib/vltdlex): these programs find the library beside their own file
# (lexdb for --version), resolved through symbolic links, so bin/ holds links to them. Hosts
# of other makers load the library from there too (pkg-config --variable=library vltdlex).
include(GNUInstallDirs)

set(LEX_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/vltdlex)

set(lex_module_programs lexdb)
if(LEX_QT)
  list(APPEND lex_module_programs lexhost dlexupw)
  install(TARGETS lexview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS vltdlex LIBRARY DESTINATION ${LEX_INSTALL_MODULEDIR} NAMELINK_SKIP)
endif()
install(TARGETS ${lex_module_programs} RUNTIME DESTINATION ${LEX_INSTALL_MODULEDIR})

# bin/lexhost -> ../lib/vltdlex/lexhost, relative so that the tree can move (DESTDIR, .deb).
file(RELATIVE_PATH module_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${LEX_INSTALL_MODULEDIR})
string(REGEX REPLACE "/$" "" module_from_bin "${module_from_bin}")
foreach(program ${lex_module_programs})
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    message(STATUS \"Installing: \${bindir}/${program} -> ${module_from_bin}/${program}\")
    file(CREATE_LINK \"${module_from_bin}/${program}\" \"\${bindir}/${program}\" SYMBOLIC)
  ")
endforeach()

if(LEX_QT)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lexview.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/text-x-generic.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps RENAME lexview.png)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lexview.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/COPYING.Tango
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vltdlex RENAME COPYING.icons)
endif()

# The public headers: vltdlex.h includes velt_com.h beside it, so the folder is complete.
install(FILES ${PROJECT_SOURCE_DIR}/host/include/vltdlex.h ${PROJECT_SOURCE_DIR}/host/include/velt_com.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vltdlex)

# pkg-config: the prefix is found from the .pc file's own place, so the same file serves
# `cmake --install` into any prefix, a DESTDIR and the .deb (which installs into /usr).
file(RELATIVE_PATH LEX_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" LEX_PC_PREFIX_FROM_PCDIR "${LEX_PC_PREFIX_FROM_PCDIR}")
if(LEX_PC_PREFIX_FROM_PCDIR STREQUAL "")
  set(LEX_PC_PREFIX_FROM_PCDIR ".")
endif()
set(LEX_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND LEX_PC_DL_LIBS " -l${lib}")
endforeach()
string(STRIP "${LEX_PC_DL_LIBS}" LEX_PC_DL_LIBS)
configure_file(${PROJECT_SOURCE_DIR}/packaging/vltdlex.pc.in ${PROJECT_BINARY_DIR}/vltdlex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vltdlex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Manual pages, compressed as Debian keeps them (gzip -n: the same bytes on every build).
file(GLOB lex_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(lex_man_gz "")
foreach(page ${lex_man_pages})
  get_filename_component(name ${page} NAME)
  set(gz ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9nc ${page} > ${gz}
                     DEPENDS ${page} VERBATIM)
  list(APPEND lex_man_gz ${gz})
endforeach()
if(lex_man_gz)
  add_custom_target(lex_man_pages ALL DEPENDS ${lex_man_gz})
  install(FILES ${lex_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME vltdlex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lexoria")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lexoria legal document reference: database tools, reader, module library")
set(CPACK_PACKAGE_DESCRIPTION
    "A database folder of legal documents (ZIP archives, table files, a word\n\
dictionary) with a command-line tool (lexdb), a reader (lexview), the update\n\
wizard (dlexupw) and the module library libvltdlex.so that host programs load\n\
in process, with its C and C++ headers and a pkg-config file. lexhost is a\n\
stand-in host for the library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lexoria maintainers <maintainers@users.noreply.c-seed-be70f71a.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
