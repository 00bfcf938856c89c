# Read by cpack for every package it makes (CPACK_PROJECT_CONFIG_FILE).  For
# the source package (the one with installed directories), whatever git does
# not track is left out too, so that build folders, packages and run outputs
# of any name stay out of it.
cmake_policy(VERSION 3.25)
if(CPACK_INSTALLED_DIRECTORIES)
  find_program(secplot_git git)
  if(secplot_git)
    execute_process(COMMAND ${secplot_git} -c core.quotePath=false -C ${CPACK_SECPLOT_SOURCE_DIR}
                            ls-files --others --directory
                    OUTPUT_VARIABLE untracked RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
      string(REPLACE "\n" ";" untracked "${untracked}")
      foreach(path IN LISTS untracked)
        if(NOT path STREQUAL "")
          string(REGEX REPLACE "/$" "" path "${path}")
          string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${CPACK_SECPLOT_SOURCE_DIR}/${path}")
          list(APPEND CPACK_IGNORE_FILES "^${pattern}(/|$)")
        endif()
      endforeach()
    endif()
  endif()
endif()
