# Installation and packages.  On Linux: the program, its compressed manual
# page, the copyright and changelog, and a Debian package (`cpack`).  On
# Windows: a zip of secplot.exe, the README, the licence and the manual as
# plain text (`cpack`, whose only generator there is ZIP).  On both:
# `cpack --config CPackSourceConfig.cmake` packs the tracked source files.
include(GNUInstallDirs)

set(SECPLOT_PACKAGE_MAINTAINER "The secplot developers <secplot@example.org>"
    CACHE STRING "Maintainer field of the Debian package: whoever builds the package for others sets it")

set(secplot_doc_dir ${PROJECT_BINARY_DIR}/doc)

# The installed program is stripped, without the .comment and .note sections
# that only name the compilers; a build that keeps debug information keeps it
# on installation too, unless --strip is asked for.
set(secplot_keep_symbols OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
  set(secplot_keep_symbols ON)
endif()
function(secplot_install_stripped destination)
  install(TARGETS secplot RUNTIME DESTINATION ${destination})
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP OR NOT ${secplot_keep_symbols})
        set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:secplot>\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${program}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"cannot strip \${program}\")
        endif()
      endif()")
  endif()
endfunction()

if(WIN32)
  # --- The Windows zip: everything at the top of one folder. ------------------
  secplot_install_stripped(.)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  find_program(SECPLOT_GROFF groff)
  if(SECPLOT_GROFF)
    # Plain ASCII: no overstriking for bold or underline.
    add_custom_command(OUTPUT ${secplot_doc_dir}/secplot.txt
                       COMMAND ${SECPLOT_GROFF} -man -Tascii -P-cbou ${secplot_doc_dir}/secplot.1
                               > ${secplot_doc_dir}/secplot.txt
                       DEPENDS ${secplot_doc_dir}/secplot.1
                       COMMENT "Rendering the manual page as plain text")
    add_custom_target(secplot_manual_text ALL DEPENDS ${secplot_doc_dir}/secplot.txt)
    install(FILES ${secplot_doc_dir}/secplot.txt DESTINATION .)
  else()
    message(WARNING "groff not found (apt-get install groff-base): the zip will have no secplot.txt")
  endif()

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(secplot_windows_name win64)
  else()
    string(TOLOWER "windows-${CMAKE_SYSTEM_PROCESSOR}" secplot_windows_name)
  endif()
  set(CPACK_PACKAGE_FILE_NAME secplot-${PROJECT_VERSION}-${secplot_windows_name})
else()
  # --- Linux: the installation and the Debian package. -----------------------
  secplot_install_stripped(${CMAKE_INSTALL_BINDIR})

  # Debian's rules for documentation: gzip -9n, so that neither the name nor
  # the time of the build goes into the compressed files.
  find_program(SECPLOT_GZIP gzip REQUIRED)
  configure_file(${SECPLOT_CHANGELOG} ${secplot_doc_dir}/changelog COPYONLY)
  foreach(file secplot.1 changelog)
    add_custom_command(OUTPUT ${secplot_doc_dir}/${file}.gz
                       COMMAND ${SECPLOT_GZIP} -9n --force --keep ${secplot_doc_dir}/${file}
                       DEPENDS ${secplot_doc_dir}/${file}
                       COMMENT "Compressing ${file}")
  endforeach()
  add_custom_target(secplot_compressed_docs ALL DEPENDS ${secplot_doc_dir}/secplot.1.gz ${secplot_doc_dir}/changelog.gz)

  # The copyright file in Debian's machine-readable format, its licence text
  # and copyright line taken from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE secplot_licence)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  if(NOT secplot_licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence text")
  endif()
  set(SECPLOT_COPYRIGHT "${CMAKE_MATCH_1}")
  # Each line of the text indented by one blank, an empty line written " ."
  # (twice: of two empty lines in a row, the first pass finds only one).
  string(REPLACE "\n" "\n " SECPLOT_LICENCE_TEXT " ${CMAKE_MATCH_2}")
  string(REPLACE "\n \n" "\n .\n" SECPLOT_LICENCE_TEXT "${SECPLOT_LICENCE_TEXT}")
  string(REPLACE "\n \n" "\n .\n" SECPLOT_LICENCE_TEXT "${SECPLOT_LICENCE_TEXT}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${secplot_doc_dir}/copyright @ONLY)

  install(FILES ${secplot_doc_dir}/secplot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${secplot_doc_dir}/copyright ${secplot_doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/secplot)
  if(SECPLOT_STATIC OR SECPLOT_STATIC_PIE)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/secplot.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME secplot)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SECPLOT_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_CONTACT "${SECPLOT_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

  # The architecture of the compiler's target, not of the build machine.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE secplot_target
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(secplot_architectures "x86_64=amd64" "aarch64=arm64" "i686=i386" "i386=i386" "riscv64=riscv64"
                            "powerpc64le=ppc64el" "s390x=s390x")
  foreach(pair IN LISTS secplot_architectures)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 processor)
    list(GET pair 1 architecture)
    if(secplot_target MATCHES "^${processor}-")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${architecture})
    endif()
  endforeach()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND CMAKE_CROSSCOMPILING)
    message(WARNING "No Debian architecture known for ${secplot_target}: set CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
  endif()

  if(SECPLOT_STATIC OR SECPLOT_STATIC_PIE)
    # Debian names the sources of the libraries a static program holds in
    # Built-Using: here the C library and the C++ and GCC runtimes.
    find_program(SECPLOT_DPKG_QUERY dpkg-query)
    set(secplot_built_using "")
    if(SECPLOT_DPKG_QUERY)
      foreach(library libc.a libstdc++.a libgcc.a libgcc_eh.a)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        file(REAL_PATH "${path}" path)
        execute_process(COMMAND ${SECPLOT_DPKG_QUERY} -S ${path} OUTPUT_VARIABLE owner
                        RESULT_VARIABLE status ERROR_QUIET)
        if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)[:,]")
          message(WARNING "Built-Using: no package holds ${path}")
          continue()
        endif()
        execute_process(COMMAND ${SECPLOT_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})"
                                ${CMAKE_MATCH_1}
                        OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
        list(APPEND secplot_built_using "${source}")
      endforeach()
      list(REMOVE_DUPLICATES secplot_built_using)
      list(SORT secplot_built_using)
      list(JOIN secplot_built_using ", " secplot_built_using)
    endif()
  else()
    # A dynamically linked program depends on the C and C++ runtime packages.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # CPack writes the fields it knows one per line; Built-Using is not among
  # them, so it follows the section on a line of its own.
  if(secplot_built_using)
    string(APPEND CPACK_DEBIAN_PACKAGE_SECTION "\nBuilt-Using: ${secplot_built_using}")
  endif()
endif()

set(CPACK_PACKAGE_NAME secplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The secplot developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text plot of y = 1/cos(x - 1) into GRAPH.TXT and POINTS.TXT")
set(CPACK_PACKAGE_DESCRIPTION
    "For people who need GRAPH.TXT and POINTS.TXT exactly as they have always
been, byte for byte, on today's machines: secplot samples the curve
y = 1/cos(x - 1) in 80 columns under exact single and extended precision
rules of its own and writes the plot (25 lines of 80 characters) to
GRAPH.TXT and a ruled table of the points to POINTS.TXT in the current
directory, with CR LF line ends, the same bytes on every machine. It then
shows a closing message and waits for Return; every failure ends the run
with a fixed three-line report.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# The source package holds the tracked files only: cmake/source_package.cmake
# asks git for what is not tracked when cpack runs; without git (an unpacked
# source package) the build folders and run outputs below are left out.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME secplot-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
    "/\\\\.git$" "/\\\\.git/" "/build[^/]*/" "/_CPack_Packages/" "\\\\.deb$" "\\\\.zip$" "\\\\.tar\\\\.[a-z0-9]+$"
    "/GRAPH\\\\.TXT$" "/POINTS\\\\.TXT$" "/CMakeUserPresets\\\\.json$")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/source_package.cmake)
set(CPACK_SECPLOT_SOURCE_DIR ${PROJECT_SOURCE_DIR})

include(CPack)
