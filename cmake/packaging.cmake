# The installation and the downloads.
#
# cmake --install: on Linux the program in bin/ and its manual page in
# share/man/man1/, nothing else (the Debian package is made by debhelper from
# debian/, which adds the copyright and changelog itself); on Windows the
# files of the zip at the top of the prefix.  The program is stripped only
# when asked (cmake --install --strip), so that debhelper gets the debug
# information for the -dbgsym package.
#
# cpack: the download of the system built for, one folder of the same name
# in an archive, its program stripped:
#   Windows  secplot-X.Y.Z-win64.zip: secplot.exe, README.txt, LICENSE.txt and
#            the manual as text, secplot.txt, all text with CR LF line ends;
#   Linux    secplot-X.Y.Z-linux-PROCESSOR.tar.gz: the static program
#            (configure with -DSECPLOT_STATIC=ON), secplot.1, LICENSE, README.
include(GNUInstallDirs)

set(secplot_doc_dir ${PROJECT_BINARY_DIR}/doc)

if(WIN32)
  find_program(SECPLOT_GROFF groff)
  if(NOT SECPLOT_GROFF)
    message(FATAL_ERROR "groff is needed for the manual as text (on Debian: apt-get install groff-base)")
  endif()
  set(secplot_crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
  # The manual as plain ASCII (no overstriking for bold or underline), after a
  # preface that names the parts holding on Linux only.
  add_custom_command(
    OUTPUT ${secplot_doc_dir}/secplot.txt ${secplot_doc_dir}/README.txt ${secplot_doc_dir}/LICENSE.txt
    COMMAND ${SECPLOT_GROFF} -man -Tascii -P-cbou ${secplot_doc_dir}/secplot.1 > ${secplot_doc_dir}/manual.txt
    COMMAND ${CMAKE_COMMAND} -E cat ${PROJECT_SOURCE_DIR}/packaging/manual-preface-windows.txt
            ${secplot_doc_dir}/manual.txt > ${secplot_doc_dir}/manual-windows.txt
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${secplot_doc_dir}/manual-windows.txt -DDESTINATION=${secplot_doc_dir}/secplot.txt
            -P ${secplot_crlf}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
            -DDESTINATION=${secplot_doc_dir}/README.txt -P ${secplot_crlf}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE -DDESTINATION=${secplot_doc_dir}/LICENSE.txt
            -P ${secplot_crlf}
    DEPENDS ${secplot_doc_dir}/secplot.1 ${PROJECT_SOURCE_DIR}/packaging/manual-preface-windows.txt
            ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${secplot_crlf}
    COMMENT "The zip's text files, with CR LF line ends")
  add_custom_target(secplot_windows_texts ALL DEPENDS ${secplot_doc_dir}/secplot.txt)

  install(TARGETS secplot RUNTIME DESTINATION .)
  install(FILES ${secplot_doc_dir}/README.txt ${secplot_doc_dir}/LICENSE.txt ${secplot_doc_dir}/secplot.txt
          DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(secplot_download_name win64)
  else()
    string(TOLOWER "windows-${CMAKE_SYSTEM_PROCESSOR}" secplot_download_name)
  endif()
else()
  install(TARGETS secplot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${secplot_doc_dir}/secplot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The download's own layout, which a plain installation leaves out.
  install(TARGETS secplot RUNTIME DESTINATION . COMPONENT download EXCLUDE_FROM_ALL)
  install(FILES ${secplot_doc_dir}/secplot.1 ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT download
          EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-linux.txt DESTINATION . RENAME README COMPONENT download
          EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR TGZ)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL download)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" secplot_download_name)
endif()

set(CPACK_PACKAGE_NAME secplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The secplot developers")
set(CPACK_PACKAGE_FILE_NAME secplot-${PROJECT_VERSION}-${secplot_download_name})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)
