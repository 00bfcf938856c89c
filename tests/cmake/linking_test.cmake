# The link rules of cmake/linking.cmake, each combination of options read in
# a CMake process of its own: what the program and the tests are linked with,
# and which combinations stop the configuration with a message.
#
#   cmake -DLINKING=cmake/linking.cmake -P tests/cmake/linking_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${LINKING}")
  message(FATAL_ERROR "give the link rules' file: -DLINKING=path/to/cmake/linking.cmake")
endif()

if(DEFINED PROBE)
  # One case: the commands that would change targets only tell what they were given.
  foreach(command IN ITEMS add_compile_options add_link_options target_link_options target_compile_definitions)
    function(${command})
      set_property(GLOBAL APPEND PROPERTY probe_${CMAKE_CURRENT_FUNCTION} ${ARGN})
    endfunction()
  endforeach()
  string(REPLACE "," ";" assignments "${PROBE}")
  foreach(assignment IN LISTS assignments)
    string(REPLACE "=" ";" pair "${assignment}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(${name} ${value})
  endforeach()
  if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
    set(APPLE 1)
  endif()

  include(${LINKING})
  secplot_link_program(program)
  secplot_test_of_program(program_test)

  get_property(compile GLOBAL PROPERTY probe_add_compile_options)
  get_property(link GLOBAL PROPERTY probe_add_link_options)
  get_property(program_link GLOBAL PROPERTY probe_target_link_options)
  get_property(definitions GLOBAL PROPERTY probe_target_compile_definitions)
  set(sanitizers OFF)
  if("-fsanitize=address,undefined" IN_LIST compile AND "-fsanitize=address,undefined" IN_LIST link)
    set(sanitizers ON)
  endif()
  list(REMOVE_ITEM program_link program PRIVATE)
  list(REMOVE_ITEM definitions program_test PRIVATE)
  if(NOT program_link)
    set(program_link none)
  endif()
  if(NOT definitions)
    set(definitions none)
  endif()
  if(NOT CMAKE_POSITION_INDEPENDENT_CODE)
    set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
  endif()
  message("program: ${program_link} / tests: ${definitions} / sanitizers: ${sanitizers} / "
          "position independent: ${CMAKE_POSITION_INDEPENDENT_CODE}")
  return()
endif()

# Case | options | what the program is linked with, or the start of the message that stops it.
set(cases
    "Linux by default|CMAKE_SYSTEM_NAME=Linux|program: -static / tests: SECPLOT_STATIC_PROGRAM / sanitizers: OFF / position independent: OFF"
    "Windows by default|CMAKE_SYSTEM_NAME=Windows|program: none / tests: none / sanitizers: OFF / position independent: OFF"
    "Linux, dynamic|CMAKE_SYSTEM_NAME=Linux,SECPLOT_STATIC=OFF|program: none / tests: none / sanitizers: OFF / position independent: OFF"
    "Windows, static|CMAKE_SYSTEM_NAME=Windows,SECPLOT_STATIC=ON|program: -static / tests: SECPLOT_STATIC_PROGRAM / sanitizers: OFF / position independent: OFF"
    "Linux, sanitizers|CMAKE_SYSTEM_NAME=Linux,SECPLOT_SANITIZE=ON|program: none / tests: none / sanitizers: ON / position independent: OFF"
    "Linux, fuzz targets|CMAKE_SYSTEM_NAME=Linux,SECPLOT_FUZZ=ON|program: none / tests: none / sanitizers: ON / position independent: OFF"
    "Linux, static PIE|CMAKE_SYSTEM_NAME=Linux,SECPLOT_STATIC_PIE=ON|program: -static-pie / tests: SECPLOT_STATIC_PROGRAM / sanitizers: OFF / position independent: ON"
    "static with the sanitizers|CMAKE_SYSTEM_NAME=Linux,SECPLOT_STATIC=ON,SECPLOT_SANITIZE=ON|stops: SECPLOT_STATIC=ON cannot go with SECPLOT_SANITIZE"
    "static with the fuzz targets|CMAKE_SYSTEM_NAME=Linux,SECPLOT_STATIC=ON,SECPLOT_FUZZ=ON|stops: SECPLOT_STATIC=ON cannot go with SECPLOT_SANITIZE"
    "static PIE with the sanitizers|CMAKE_SYSTEM_NAME=Linux,SECPLOT_STATIC_PIE=ON,SECPLOT_SANITIZE=ON|stops: SECPLOT_STATIC_PIE=ON cannot go with SECPLOT_SANITIZE"
    "static PIE, dynamic|CMAKE_SYSTEM_NAME=Linux,SECPLOT_STATIC=OFF,SECPLOT_STATIC_PIE=ON|stops: SECPLOT_STATIC_PIE=ON makes the static program"
    "static PIE on Windows|CMAKE_SYSTEM_NAME=Windows,SECPLOT_STATIC=ON,SECPLOT_STATIC_PIE=ON|stops: SECPLOT_STATIC_PIE=ON: a static PIE is made on Linux only"
    "static on macOS|CMAKE_SYSTEM_NAME=Darwin,SECPLOT_STATIC=ON|stops: SECPLOT_STATIC=ON: macOS links no static executable")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 options)
  list(GET fields 2 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROBE=${options} -DLINKING=${LINKING} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_QUIET)
  # CMake wraps an error's text: its lines are joined again before comparing.
  string(REGEX REPLACE "[ \n]+" " " said "${said}")
  string(STRIP "${said}" said)
  if(expected MATCHES "^stops: (.*)")
    string(FIND "${said}" "${CMAKE_MATCH_1}" at)
    if(status EQUAL 0 OR at LESS 0)
      message("${name}: expected the configuration to stop with '${CMAKE_MATCH_1}', got (status ${status}) ${said}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(NOT status EQUAL 0 OR NOT said STREQUAL expected)
    message("${name}: expected '${expected}', got (status ${status}) ${said}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} combinations of the link options went wrong")
endif()
message("${count} combinations of the link options, each as the rules say")
