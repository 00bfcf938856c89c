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

function(secplot_pack_folder folder archive epoch)
  cmake_path(ABSOLUTE_PATH folder NORMALIZE)
  cmake_path(ABSOLUTE_PATH archive NORMALIZE)
  string(REGEX REPLACE "/$" "" folder "${folder}")
  cmake_path(GET folder FILENAME top)
  cmake_path(GET folder PARENT_PATH parent)
  if(top STREQUAL "" OR NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "pack_folder: '${folder}' is not a folder")
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "pack_folder: EPOCH must be seconds since 1970, not '${epoch}'")
  endif()
  file(REMOVE "${archive}")
  # The umask of whoever installed the files decides the folders' modes.
  execute_process(COMMAND chmod -R u=rwX,go=rX "${folder}" COMMAND_ERROR_IS_FATAL ANY)
  if(archive MATCHES "\\.tar\\.gz$")
    execute_process(
      COMMAND tar --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
              --directory "${parent}" "${top}"
      COMMAND gzip -9 --no-name
      OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(archive MATCHES "\\.zip$")
    # zip takes each entry's date from the file, in local time, and its list
    # from standard input, in that order; -X leaves out owners and exact times.
    execute_process(COMMAND find "${folder}" -exec touch -h -d "@${epoch}" {} + COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${parent}" "${folder}/*")
    list(SORT entries)
    set(list "${top}/\n")
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${parent}/${entry}")
        string(APPEND list "${entry}/\n")
      else()
        string(APPEND list "${entry}\n")
      endif()
    endforeach()
    set(list_file "${archive}.list")
    file(WRITE "${list_file}" "${list}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C zip -q -X -9 "${archive}" -@
      WORKING_DIRECTORY "${parent}" INPUT_FILE "${list_file}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${list_file}")
  else()
    message(FATAL_ERROR "pack_folder: '${archive}' ends in neither .tar.gz nor .zip")
  endif()
endfunction()

if(DEFINED CPACK_TEMPORARY_DIRECTORY)
  # CPack has installed the download's files into the staging folder, each
  # component into a folder of its name; CPACK_SECPLOT_ARCHIVES names one
  # archive for each of CPACK_COMPONENTS_ALL (or one for all).  A component
  # that holds just the folder of its archive's name is packed as it is;
  # otherwise its files become that folder.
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
