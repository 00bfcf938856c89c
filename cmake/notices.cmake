# Writes the third-party notices of a download from what its program's link
# took in: every file outside the build that the linker's map (-Map) names as
# a source of code or data, the Debian package that installed that file, and
# that package's copyright file, with the full texts of the licences it
# refers to in /usr/share/common-licenses.  Nothing in it is typed by hand:
# a library that the link takes in gets its notice, and one it drops loses it.
#
#   cmake -DMAP=secplot.map -DOUTPUT=THIRD-PARTY-NOTICES.txt -DTITLE=name -P notices.cmake
#
# A linked file that no Debian package installed stops it: its notice could
# not be written.
cmake_minimum_required(VERSION 3.25)

foreach(variable MAP OUTPUT TITLE VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "usage: cmake -DMAP=secplot.map -DOUTPUT=file -DTITLE=name -DVERSION=X.Y.Z -P notices.cmake")
  endif()
endforeach()
find_program(SECPLOT_DPKG_QUERY dpkg-query)
if(NOT SECPLOT_DPKG_QUERY)
  message(FATAL_ERROR "notices: dpkg-query is needed to find the package of each linked library (Debian's dpkg)")
endif()

# The files of the link.  GNU ld's map lists every input on a LOAD line, used
# or not, and then each archive member and object that gave a section; LLVM's
# wasm-ld lists each chunk with the file it came from.  Only the second kind
# counts: an archive none of whose members was taken puts nothing in the program.
file(STRINGS "${MAP}" lines REGEX "(^|[ \t])/[^ \t():]+\\.(a|o|obj)([(:]|[ \t]|$)")
set(files)
foreach(line IN LISTS lines)
  if(line MATCHES "^LOAD ")
    continue()
  endif()
  string(REGEX MATCHALL "(^|[ \t])/[^ \t():]+\\.(a|o|obj)([(:]|[ \t]|$)" found "${line}")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE "^[ \t]*(/[^ \t():]+)[(: \t]?$" "\\1" path "${entry}")
    file(REAL_PATH "${path}" path)
    list(APPEND files "${path}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "notices: ${MAP} names no linked file of the system: is it a linker map?")
endif()

# Each file's binary package (as dpkg-query -S names it: "package[:arch]: path").
set(packages)
foreach(path IN LISTS files)
  execute_process(COMMAND ${SECPLOT_DPKG_QUERY} -S "${path}" RESULT_VARIABLE status OUTPUT_VARIABLE owner
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "notices: the program links ${path}, which no Debian package installed, "
                        "so its notice cannot be written")
  endif()
  string(REGEX REPLACE "^([^,: ]+(:[^,: ]+)?)[,:].*" "\\1" package "${owner}")
  string(MAKE_C_IDENTIFIER "${package}" key)
  cmake_path(GET path FILENAME name)
  list(APPEND files_of_${key} "${name}")
  list(APPEND packages "${package}")
endforeach()
list(REMOVE_DUPLICATES packages)

# Grouped by source package, in the order of their names.
set(sources)
foreach(package IN LISTS packages)
  execute_process(COMMAND ${SECPLOT_DPKG_QUERY} -W -f "\${source:Package}|\${source:Version}|\${Version}"
                          "${package}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE fields ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "notices: dpkg-query knows no package ${package}")
  endif()
  string(REPLACE "|" ";" fields "${fields}")
  list(GET fields 0 source)
  list(GET fields 1 source_version)
  list(GET fields 2 version)
  string(MAKE_C_IDENTIFIER "${source}" source_key)
  set(source_version_${source_key} "${source_version}")
  list(APPEND packages_of_${source_key} "${package}|${version}")
  list(APPEND sources "${source}")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(text "Third-party notices: ${TITLE}\n\n")
string(APPEND text "The program of this download has code of the libraries below linked into it.
secplot's own licence is in LICENSE.  The list is made by the build from the
linker's map of the program: each file the link took code from, the Debian
package that installed it (dpkg-query) and that package's copyright file.\n")
set(licences)
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${source}" source_key)
  set(version "${source_version_${source_key}}")
  string(APPEND text "\n\n==== Debian source package ${source}, version ${version}\n\n")
  string(APPEND text "Its source: https://snapshot.debian.org/package/${source}/${version}/\n")
  string(APPEND text "or, on Debian: apt-get source ${source}=${version}\n")
  set(copyrights)
  set(lgpl_c_library OFF)
  foreach(entry IN LISTS packages_of_${source_key})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 package_version)
    string(MAKE_C_IDENTIFIER "${package}" key)
    set(names ${files_of_${key}})
    list(SORT names)
    list(JOIN names ", " names)
    string(REGEX REPLACE ":.*" "" bare "${package}")
    string(APPEND text "Linked from its binary package ${bare} ${package_version}: ${names}\n")
    if(bare MATCHES "^libc6-dev" AND names MATCHES "(^|, )libc\\.a(,|$)")
      set(lgpl_c_library ON)
    endif()
    set(copyright "/usr/share/doc/${bare}/copyright")
    if(NOT EXISTS "${copyright}")
      message(FATAL_ERROR "notices: ${package} has no ${copyright}")
    endif()
    file(READ "${copyright}" terms)
    if(NOT terms IN_LIST copyrights)
      list(APPEND copyrights "${terms}")
      string(APPEND text "\n---- Its terms (${copyright}):\n\n${terms}")
      string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+_-]*[A-Za-z0-9+_-]" referred "${terms}")
      foreach(licence IN LISTS referred)
        # GPL and LGPL are links to the newest versions, named by the link's target.
        if(EXISTS "${licence}")
          file(REAL_PATH "${licence}" licence)
          list(APPEND licences "${licence}")
        endif()
      endforeach()
    endif()
  endforeach()
  if(lgpl_c_library)
    string(APPEND text "
---- Relinking the program with another C library

The GNU C Library is linked statically into the program.  Its licence, the
GNU Lesser General Public License (above), lets you link the program again
with a changed version of it, and secplot's source gives everything needed:
in the source of secplot ${VERSION}, the download's preset (cmake
--workflow --preset linux, or linux-aarch64 for 64-bit Arm) builds this
download again, the same bytes with the same packages, since its build is
reproducible; it links the program from its own object files and libc.a.  To
link with your C library, configure with -DCMAKE_EXE_LINKER_FLAGS=-L/its/lib
(or install it in place of the package above), remove build-linux/secplot and
run cmake --build build-linux.
")
  endif()
endforeach()

list(REMOVE_DUPLICATES licences)
list(SORT licences)
foreach(licence IN LISTS licences)
  file(READ "${licence}" licence_text)
  string(APPEND text "\n\n==== The licence that the terms above name as ${licence}\n\n${licence_text}")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
