# The version and the release date, from the newest entry of debian/changelog:
# its first line "secplot (X.Y.Z) ..." and its trailer
# " -- Name <address>  Tue, 22 Dec 2026 06:00:00 +0000".  Read before
# project(), which takes the version; sets SECPLOT_CHANGELOG,
# SECPLOT_CHANGELOG_VERSION, SECPLOT_RELEASE_DATE (YYYY-MM-DD) and
# SECPLOT_RELEASE_EPOCH (the same moment in seconds since 1970, UTC: the
# date of every file in the downloads).
set(SECPLOT_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
cmake_path(NORMAL_PATH SECPLOT_CHANGELOG)

file(STRINGS ${SECPLOT_CHANGELOG} secplot_changelog_lines)
list(GET secplot_changelog_lines 0 secplot_changelog_head)
if(NOT secplot_changelog_head MATCHES "^secplot \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "debian/changelog must begin with a line 'secplot (X.Y.Z) ...', not '${secplot_changelog_head}'")
endif()
set(SECPLOT_CHANGELOG_VERSION ${CMAKE_MATCH_1})

set(secplot_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
unset(SECPLOT_RELEASE_DATE)
foreach(line IN LISTS secplot_changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) \
([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    set(secplot_day ${CMAKE_MATCH_1})
    set(secplot_year ${CMAKE_MATCH_3})
    list(FIND secplot_months ${CMAKE_MATCH_2} secplot_month)
    if(secplot_month LESS 0)
      message(FATAL_ERROR "debian/changelog: no month '${CMAKE_MATCH_2}' in '${line}'")
    endif()
    math(EXPR secplot_month "${secplot_month} + 1")
    # Days since 1970-01-01 of the civil date (the year counted from March, so
    # that the leap day comes last), then the time of day less the zone's offset.
    set(secplot_y ${secplot_year})
    if(secplot_month LESS_EQUAL 2)
      math(EXPR secplot_y "${secplot_y} - 1")
    endif()
    math(EXPR secplot_days "${secplot_y} * 365 + ${secplot_y} / 4 - ${secplot_y} / 100 + ${secplot_y} / 400 \
+ (153 * ((${secplot_month} + 9) % 12) + 2) / 5 + ${secplot_day} - 1 - 719468")
    math(EXPR SECPLOT_RELEASE_EPOCH "${secplot_days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 \
+ ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} -(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
    foreach(part secplot_day secplot_month)
      string(LENGTH "${${part}}" length)
      if(length LESS 2)
        set(${part} 0${${part}})
      endif()
    endforeach()
    set(SECPLOT_RELEASE_DATE "${secplot_year}-${secplot_month}-${secplot_day}")
    break()
  endif()
endforeach()
if(NOT DEFINED SECPLOT_RELEASE_DATE)
  message(FATAL_ERROR "debian/changelog: the newest entry has no ' -- Name <address>  date' line")
endif()
