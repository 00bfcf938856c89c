# Installation (the program and its manual page) and the Debian package.
include(GNUInstallDirs)

install(TARGETS secplot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/doc/secplot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME secplot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "secplot maintainers <secplot@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "secplot maintainers <secplot@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plots y = 1/cos(x - 1) as text into GRAPH.TXT and POINTS.TXT")
set(CPACK_PACKAGE_DESCRIPTION
    "A console program that samples one fixed curve in 80 columns under exact
single and extended precision rules of its own and writes two text files
into the current directory: the plot, 25 lines of 80 characters, and a
ruled table of the points, the same bytes on every machine, with CR LF line
ends. It then shows a closing message and waits for Return.")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
if(NOT SECPLOT_STATIC)
  # A dynamically linked program depends on the C and C++ runtime packages.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
