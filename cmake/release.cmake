# The release: the version of project() and the date of its entry in
# packaging/changelog.  The program, the manual page and the packages take
# both from here; the build time never enters any of them.
set(SECPLOT_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SECPLOT_CHANGELOG})

# The newest entry comes first: "secplot (X.Y.Z) ..." and, after its items,
# " -- Name <address>  Tue, 22 Dec 2026 00:00:00 +0000".  Sets `out` to the
# entry's date as YYYY-MM-DD.
function(secplot_release_date changelog version out)
  file(STRINGS ${changelog} lines)
  list(GET lines 0 head)
  if(NOT head MATCHES "^secplot \\(([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog must begin with a line 'secplot (${version}) ...'")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "packaging/changelog begins with version ${CMAKE_MATCH_1}, project() says "
                        "${version}: give the new version its entry")
  endif()
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(day ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_3})
      list(FIND months ${CMAKE_MATCH_2} month)
      if(month LESS 0)
        message(FATAL_ERROR "packaging/changelog: no month '${CMAKE_MATCH_2}' in '${line}'")
      endif()
      math(EXPR month "${month} + 1")
      foreach(part day month)
        string(LENGTH "${${part}}" length)
        if(length LESS 2)
          set(${part} 0${${part}})
        endif()
      endforeach()
      set(${out} "${year}-${month}-${day}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "packaging/changelog: the first entry has no ' -- Name <address>  date' line")
endfunction()
secplot_release_date(${SECPLOT_CHANGELOG} ${PROJECT_VERSION} SECPLOT_RELEASE_DATE)

# The version for the program's --version.
set(SECPLOT_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/secplot_version.hpp.in ${SECPLOT_GENERATED_DIR}/secplot_version.hpp @ONLY)

# The manual page, its .TH line dated by the release.
configure_file(${PROJECT_SOURCE_DIR}/doc/secplot.1.in ${PROJECT_BINARY_DIR}/doc/secplot.1 @ONLY)
