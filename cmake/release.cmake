# The program, the manual page and the downloads take the version and the
# date of debian/changelog's newest entry (cmake/changelog.cmake); the build
# time never enters any of them.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SECPLOT_CHANGELOG})
string(SUBSTRING ${SECPLOT_RELEASE_DATE} 0 4 SECPLOT_RELEASE_YEAR)

# The version and the copyright year for the program's --version.
set(SECPLOT_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/secplot_version.hpp.in ${SECPLOT_GENERATED_DIR}/secplot_version.hpp @ONLY)

# The manual page, its .TH line dated by the release.
configure_file(${PROJECT_SOURCE_DIR}/doc/secplot.1.in ${PROJECT_BINARY_DIR}/doc/secplot.1 @ONLY)

# The version as this build read it, for scripts that name its outputs: one
# line in the build folder, version.txt (.ci/checks.sh reads it).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/version.txt CONTENT "${PROJECT_VERSION}\n")
