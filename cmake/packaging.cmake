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
# in an archive, its program stripped, packed by cmake/pack_folder.cmake so
# that every build of it is the same bytes:
#   Windows  secplot-X.Y.Z-win64.zip: secplot.exe, README.txt, LICENSE.txt and
#            the manual as text, secplot.txt, all text with CR LF line ends;
#   Linux    secplot-X.Y.Z-linux-PROCESSOR.tar.gz: the static program
#            (configure with -DSECPLOT_STATIC=ON), secplot.1, LICENSE, README;
#   WASI     secplot-X.Y.Z-wasm32-wasi.zip: secplot.wasm, README.txt, LICENSE
#            and the manual as text, secplot.txt; secplot-X.Y.Z.html, the
#            page that runs secplot.wasm in a browser as one file (its script
#            and the module inside it, cmake/page_html.cmake); and
#            secplot-X.Y.Z-page.zip: that page as secplot.html, README.txt
#            and LICENSE.  The page is also in the build folder,
#            page/secplot.html.
# Each download also holds the notices of the libraries linked into its
# program, THIRD-PARTY-NOTICES (THIRD-PARTY-NOTICES.txt in the zips, with CR
# LF line ends in the Windows one), written
# by cmake/notices.cmake from the linker's map of the program into the build
# folder as THIRD-PARTY-NOTICES.txt; the page carries the same text inside
# itself.  The Debian package needs none: it links the C library
# dynamically, and Debian's copyright files cover it.
include(GNUInstallDirs)

set(secplot_doc_dir ${PROJECT_BINARY_DIR}/doc)

if(WIN32 OR WASI OR SECPLOT_STATIC)
  set(secplot_notices_default ON)
else()
  set(secplot_notices_default OFF)
endif()
option(SECPLOT_NOTICES "Write the downloads' third-party notices from the program's link (needs dpkg-query)"
       ${secplot_notices_default})
set(secplot_notices ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
if(SECPLOT_NOTICES)
  find_program(SECPLOT_DPKG_QUERY dpkg-query)
  if(NOT SECPLOT_DPKG_QUERY)
    message(FATAL_ERROR "dpkg-query (Debian's dpkg) is needed for the downloads' third-party notices; "
                        "configure with -DSECPLOT_NOTICES=OFF for a program that is not handed out")
  endif()
  set(secplot_map ${PROJECT_BINARY_DIR}/secplot.map)
  target_link_options(secplot PRIVATE LINKER:-Map=${secplot_map})
  set_property(TARGET secplot APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${secplot_map})
  if(WASI)
    set(secplot_notices_title "secplot-${PROJECT_VERSION}-wasm32-wasi and secplot-${PROJECT_VERSION}-page")
  elseif(WIN32)
    set(secplot_notices_title "secplot-${PROJECT_VERSION}-win64")
  else()
    string(TOLOWER "secplot-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}" secplot_notices_title)
  endif()
  add_custom_command(
    OUTPUT ${secplot_notices}
    COMMAND ${CMAKE_COMMAND} -DMAP=${secplot_map} -DOUTPUT=${secplot_notices} "-DTITLE=${secplot_notices_title}"
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/notices.cmake
    DEPENDS secplot ${PROJECT_SOURCE_DIR}/cmake/notices.cmake
    COMMENT "The third-party notices of what the program links")
  add_custom_target(secplot_notices ALL DEPENDS ${secplot_notices})
endif()

# The manual as plain ASCII (no overstriking for bold or underline) in the
# downloads for Windows and WASI, after a preface on what differs there: the
# parts holding on Linux only, or under a WASI runtime.  The Windows zip has
# it with CR LF line ends, below.
if(WIN32 OR WASI)
  find_program(SECPLOT_GROFF groff)
  if(NOT SECPLOT_GROFF)
    message(FATAL_ERROR "groff is needed for the manual as text (on Debian: apt-get install groff-base)")
  endif()
  if(WIN32)
    set(secplot_manual_preface ${PROJECT_SOURCE_DIR}/packaging/manual-preface-windows.txt)
    set(secplot_manual_text ${secplot_doc_dir}/manual-windows.txt)
  else()
    set(secplot_manual_preface ${PROJECT_SOURCE_DIR}/packaging/manual-preface-wasi.txt)
    set(secplot_manual_text ${secplot_doc_dir}/secplot.txt)
  endif()
  add_custom_command(
    OUTPUT ${secplot_manual_text}
    COMMAND ${SECPLOT_GROFF} -man -Tascii -P-cbou ${secplot_doc_dir}/secplot.1 > ${secplot_doc_dir}/manual.txt
    COMMAND ${CMAKE_COMMAND} -E cat ${secplot_manual_preface} ${secplot_doc_dir}/manual.txt > ${secplot_manual_text}
    DEPENDS ${secplot_doc_dir}/secplot.1 ${secplot_manual_preface}
    COMMENT "The manual as text")
endif()

if(WIN32)
  set(secplot_crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
  add_custom_command(
    OUTPUT ${secplot_doc_dir}/secplot.txt ${secplot_doc_dir}/README.txt ${secplot_doc_dir}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${secplot_manual_text} -DDESTINATION=${secplot_doc_dir}/secplot.txt
            -P ${secplot_crlf}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
            -DDESTINATION=${secplot_doc_dir}/README.txt -P ${secplot_crlf}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE -DDESTINATION=${secplot_doc_dir}/LICENSE.txt
            -P ${secplot_crlf}
    DEPENDS ${secplot_manual_text} ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${secplot_crlf}
    COMMENT "The zip's text files, with CR LF line ends")
  add_custom_target(secplot_windows_texts ALL DEPENDS ${secplot_doc_dir}/secplot.txt)
  if(SECPLOT_NOTICES)
    add_custom_command(
      OUTPUT ${secplot_doc_dir}/THIRD-PARTY-NOTICES.txt
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${secplot_notices} -DDESTINATION=${secplot_doc_dir}/THIRD-PARTY-NOTICES.txt
              -P ${secplot_crlf}
      DEPENDS ${secplot_notices} ${secplot_crlf}
      COMMENT "The third-party notices with CR LF line ends")
    add_custom_target(secplot_windows_notices ALL DEPENDS ${secplot_doc_dir}/THIRD-PARTY-NOTICES.txt)
    install(FILES ${secplot_doc_dir}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  endif()

  install(TARGETS secplot RUNTIME DESTINATION .)
  install(FILES ${secplot_doc_dir}/README.txt ${secplot_doc_dir}/LICENSE.txt ${secplot_doc_dir}/secplot.txt
          DESTINATION .)

  set(secplot_archive_type zip)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(secplot_download_name win64)
  else()
    string(TOLOWER "windows-${CMAKE_SYSTEM_PROCESSOR}" secplot_download_name)
  endif()
elseif(WASI)
  add_custom_target(secplot_wasi_manual ALL DEPENDS ${secplot_doc_dir}/secplot.txt)

  # The program stripped, once: the zip's secplot.wasm and the module inside
  # the page.  The page as one file in the build folder, with the licence
  # notices where the build has them.
  set(secplot_page_dir ${PROJECT_BINARY_DIR}/page)
  set(secplot_stripped_module ${PROJECT_BINARY_DIR}/stripped/secplot.wasm)
  set(SECPLOT_PAGE_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt CACHE FILEPATH
      "The text of the page's section of licence notices (a file not there: no such section)")
  add_custom_command(
    OUTPUT ${secplot_stripped_module}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/stripped
    COMMAND ${CMAKE_STRIP} -o ${secplot_stripped_module} $<TARGET_FILE:secplot>
    DEPENDS secplot
    COMMENT "secplot.wasm, stripped")
  set(secplot_page_sources ${PROJECT_SOURCE_DIR}/page/secplot.html.in ${PROJECT_SOURCE_DIR}/page/secplot-page.js
      ${PROJECT_SOURCE_DIR}/cmake/page_html.cmake)
  set(secplot_page_notices_dependency)
  if(EXISTS ${SECPLOT_PAGE_NOTICES} OR TARGET secplot_notices)
    set(secplot_page_notices_dependency ${SECPLOT_PAGE_NOTICES})
  endif()
  add_custom_command(
    OUTPUT ${secplot_page_dir}/secplot.html
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${PROJECT_SOURCE_DIR}/page/secplot.html.in
            -DSCRIPT=${PROJECT_SOURCE_DIR}/page/secplot-page.js -DVERSION=${PROJECT_VERSION}
            -DMODULE=${secplot_stripped_module} -DNOTICES=${SECPLOT_PAGE_NOTICES}
            -DOUTPUT=${secplot_page_dir}/secplot.html -P ${PROJECT_SOURCE_DIR}/cmake/page_html.cmake
    DEPENDS ${secplot_stripped_module} ${secplot_page_sources} ${secplot_page_notices_dependency}
    COMMENT "The page as one file, secplot.html")
  add_custom_target(secplot_page ALL DEPENDS ${secplot_page_dir}/secplot.html)

  # Each download is one folder of its own name in its zip.
  set(secplot_wasi_folder secplot-${PROJECT_VERSION}-wasm32-wasi)
  set(secplot_page_folder secplot-${PROJECT_VERSION}-page)
  install(PROGRAMS ${secplot_stripped_module} DESTINATION ${secplot_wasi_folder} COMPONENT wasi)
  install(FILES ${secplot_doc_dir}/secplot.txt ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${secplot_wasi_folder}
          COMPONENT wasi)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-wasi.txt.in ${secplot_doc_dir}/README-wasi.txt @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-page.txt.in ${secplot_doc_dir}/README-page.txt @ONLY)
  install(FILES ${secplot_doc_dir}/README-wasi.txt DESTINATION ${secplot_wasi_folder} RENAME README.txt
          COMPONENT wasi)
  install(FILES ${secplot_page_dir}/secplot.html ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${secplot_page_folder} COMPONENT page)
  install(FILES ${secplot_doc_dir}/README-page.txt DESTINATION ${secplot_page_folder} RENAME README.txt
          COMPONENT page)
  if(SECPLOT_NOTICES)
    install(FILES ${secplot_notices} DESTINATION ${secplot_wasi_folder} COMPONENT wasi)
    install(FILES ${secplot_notices} DESTINATION ${secplot_page_folder} COMPONENT page)
  endif()

  set(CPACK_COMPONENTS_ALL wasi page)
  set(secplot_archives ${secplot_wasi_folder}.zip ${secplot_page_folder}.zip)
  # The page is also a download by itself, copied from the zip's folder.
  set(CPACK_SECPLOT_SINGLE_FILES "page/${secplot_page_folder}/secplot.html=secplot-${PROJECT_VERSION}.html")
  set(secplot_download_name wasm32-wasi)
else()
  install(TARGETS secplot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${secplot_doc_dir}/secplot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The download's own layout, which a plain installation leaves out.
  install(TARGETS secplot RUNTIME DESTINATION . COMPONENT download EXCLUDE_FROM_ALL)
  install(FILES ${secplot_doc_dir}/secplot.1 ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT download
          EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-linux.txt DESTINATION . RENAME README COMPONENT download
          EXCLUDE_FROM_ALL)
  if(SECPLOT_NOTICES)
    install(FILES ${secplot_notices} DESTINATION . RENAME THIRD-PARTY-NOTICES COMPONENT download EXCLUDE_FROM_ALL)
  endif()

  set(secplot_archive_type tar.gz)
  set(CPACK_COMPONENTS_ALL download)
  string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" secplot_download_name)
endif()

set(CPACK_PACKAGE_NAME secplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The secplot developers")
set(CPACK_PACKAGE_FILE_NAME secplot-${PROJECT_VERSION}-${secplot_download_name})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# CPack installs the files into a staging folder; the archive is written by
# cmake/pack_folder.cmake, as CPack 3.25's own archives keep the builder's
# owners and the build's times.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/pack_folder.cmake)
if(NOT DEFINED secplot_archives)
  set(secplot_archives ${CPACK_PACKAGE_FILE_NAME}.${secplot_archive_type})
endif()
set(CPACK_SECPLOT_ARCHIVES ${secplot_archives})
set(CPACK_SECPLOT_EPOCH ${SECPLOT_RELEASE_EPOCH})
set(CPACK_SECPLOT_NOTICES ${SECPLOT_NOTICES})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_environment.cmake)
include(CPack)
