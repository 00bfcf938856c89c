# Packs a folder into a download that is the same bytes wherever and by whoever
# it is made: the folder as the archive's one top entry, every entry in
# sorted order, owned by 0:0, dated EPOCH, mode 0755 (folders and programs)
# or 0644, and no field beyond these.  The archive's name ends in .tar.gz
# (ustar, gzip without name or time) or .zip (no extra field).
#
#   cmake -DFOLDER=dir -DARCHIVE=file.tar.gz|file.zip -DEPOCH=seconds -P pack_folder.cmake
#
# It is also the script of CPack's External generator (cmake/packaging.cmake):
# there it packs the staged folders into the archives CPACK_SECPLOT_ARCHIVES.
cmake_minimum_required(VERSION 3.25)

# The folder itself is never changed: its files are copied into a staging
# folder beside the archive, which gets the modes and dates, and the archive is
# written under a temporary name that takes its own only once it is complete.
# A symbolic link is refused in both kinds of archive: a zip's link is no file
# on Windows, and a link can point out of the download.
function(secplot_pack_folder folder archive epoch)
  cmake_path(ABSOLUTE_PATH folder NORMALIZE)
  cmake_path(ABSOLUTE_PATH archive NORMALIZE)
  string(REGEX REPLACE "/$" "" folder "${folder}")
  cmake_path(GET folder FILENAME top)
  if(top STREQUAL "" OR NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
    message(FATAL_ERROR "pack_folder: '${folder}' is not a folder")
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "pack_folder: EPOCH must be seconds since 1970, not '${epoch}'")
  endif()
  if(archive MATCHES "\\.tar\\.gz$")
    set(tools cp chmod tar gzip)
  elseif(archive MATCHES "\\.zip$")
    set(tools cp chmod touch zip)
  else()
    message(FATAL_ERROR "pack_folder: '${archive}' ends in neither .tar.gz nor .zip")
  endif()
  # Whatever stops the packing from here on leaves no archive of this name.
  file(REMOVE "${archive}")
  foreach(tool IN LISTS tools)
    find_program(secplot_tool_${tool} ${tool})
    if(NOT secplot_tool_${tool})
      set(package ${tool})
      if(tool MATCHES "^(cp|chmod|touch)$")
        set(package coreutils)
      endif()
      message(FATAL_ERROR "pack_folder: ${tool} is needed to write ${archive} and is not on PATH "
                          "(on Debian: apt-get install ${package})")
    endif()
  endforeach()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${folder}/${entry}")
      message(FATAL_ERROR "pack_folder: ${folder}/${entry} is a symbolic link, which no archive of a download "
                          "holds: put the file itself in its place")
    endif()
  endforeach()

  cmake_path(GET archive PARENT_PATH archive_dir)
  cmake_path(GET archive FILENAME archive_name)
  set(stage "${archive_dir}/.${archive_name}.staging")
  set(partial "${archive_dir}/.${archive_name}.partial")
  file(REMOVE_RECURSE "${stage}" "${partial}")
  file(MAKE_DIRECTORY "${stage}")

  # Runs one step; on a failure removes what the packing has written and stops.
  macro(secplot_pack_step what)
    execute_process(${ARGN} RESULTS_VARIABLE step_results ERROR_VARIABLE step_errors)
    foreach(step_result IN LISTS step_results)
      if(NOT step_result STREQUAL "0")
        file(REMOVE_RECURSE "${stage}" "${partial}")
        message(FATAL_ERROR "pack_folder: ${what} failed (${step_result}); no archive written\n${step_errors}")
      endif()
    endforeach()
  endmacro()

  secplot_pack_step("copying ${folder}" COMMAND ${secplot_tool_cp} -R "${folder}" "${stage}/${top}")
  # The umask of whoever installed the files decided their modes.
  secplot_pack_step("setting the copy's modes" COMMAND ${secplot_tool_chmod} -R u=rwX,go=rX "${stage}/${top}")
  if(archive MATCHES "\\.tar\\.gz$")
    secplot_pack_step("tar and gzip"
      COMMAND ${secplot_tool_tar} --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner
              "--mtime=@${epoch}" --directory "${stage}" "${top}"
      COMMAND ${secplot_tool_gzip} -9 --no-name
      OUTPUT_FILE "${partial}")
  else()
    # zip takes each entry's date from the file, in local time, and its list
    # from standard input, in that order; -X leaves out owners and exact times.
    file(GLOB_RECURSE staged LIST_DIRECTORIES true "${stage}/${top}/*")
    secplot_pack_step("dating the copy" COMMAND ${secplot_tool_touch} -d "@${epoch}" "${stage}/${top}" ${staged})
    set(list "${top}/\n")
    list(SORT entries)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${folder}/${entry}")
        string(APPEND list "${top}/${entry}/\n")
      else()
        string(APPEND list "${top}/${entry}\n")
      endif()
    endforeach()
    file(WRITE "${stage}/.list" "${list}")
    secplot_pack_step("zip"
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C ${secplot_tool_zip} -q -X -9 "${partial}" -@
      WORKING_DIRECTORY "${stage}" INPUT_FILE "${stage}/.list")
  endif()
  file(RENAME "${partial}" "${archive}")
  file(REMOVE_RECURSE "${stage}")
endfunction()

if(DEFINED CPACK_TEMPORARY_DIRECTORY)
  # CPack has installed the download's files into the staging folder, each
  # component into a folder of its name; CPACK_SECPLOT_ARCHIVES names one
  # archive for each of CPACK_COMPONENTS_ALL (or one for all).  A component
  # that holds just the folder of its archive's name is packed as it is;
  # otherwise its files become that folder.
  if(NOT CPACK_SECPLOT_NOTICES)
    message(FATAL_ERROR "pack_folder: a download holds the notices of the libraries its program links: "
                        "configure with -DSECPLOT_NOTICES=ON")
  endif()
  set(packed)
  # CPACK_SECPLOT_SINGLE_FILES: STAGED=NAME pairs, a staged file that is a
  # download by itself as well, under NAME.
  foreach(pair IN LISTS CPACK_SECPLOT_SINGLE_FILES)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${pair}")
    if(NOT matched OR NOT EXISTS "${CPACK_TEMPORARY_DIRECTORY}/${CMAKE_MATCH_1}")
      message(FATAL_ERROR "pack_folder: '${pair}' names no staged file")
    endif()
    file(COPY_FILE "${CPACK_TEMPORARY_DIRECTORY}/${CMAKE_MATCH_1}" "${CPACK_TOPLEVEL_DIRECTORY}/${CMAKE_MATCH_2}")
    list(APPEND packed "${CPACK_TOPLEVEL_DIRECTORY}/${CMAKE_MATCH_2}")
  endforeach()
  set(components ${CPACK_COMPONENTS_ALL})
  list(LENGTH CPACK_SECPLOT_ARCHIVES count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET CPACK_SECPLOT_ARCHIVES ${index} archive)
    set(staged "${CPACK_TEMPORARY_DIRECTORY}")
    if(components)
      list(GET components ${index} component)
      set(staged "${staged}/${component}")
    endif()
    string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${archive}")
    file(GLOB staged_entries "${staged}/*")
    if(NOT staged_entries STREQUAL "${staged}/${top}" OR NOT IS_DIRECTORY "${staged}/${top}")
      set(folder "${CPACK_TOPLEVEL_DIRECTORY}/pack/${top}")
      file(REMOVE_RECURSE "${folder}")
      file(MAKE_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}/pack")
      file(RENAME "${staged}" "${folder}")
      set(staged "${CPACK_TOPLEVEL_DIRECTORY}/pack")
    endif()
    secplot_pack_folder("${staged}/${top}" "${CPACK_TOPLEVEL_DIRECTORY}/${archive}" "${CPACK_SECPLOT_EPOCH}")
    list(APPEND packed "${CPACK_TOPLEVEL_DIRECTORY}/${archive}")
  endforeach()
  set(CPACK_EXTERNAL_BUILT_PACKAGES ${packed})
elseif(DEFINED FOLDER AND DEFINED ARCHIVE AND DEFINED EPOCH)
  secplot_pack_folder("${FOLDER}" "${ARCHIVE}" "${EPOCH}")
elseif(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  message(FATAL_ERROR "usage: cmake -DFOLDER=dir -DARCHIVE=file.tar.gz|file.zip -DEPOCH=seconds -P pack_folder.cmake")
endif()
