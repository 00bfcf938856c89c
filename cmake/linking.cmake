# How the program and the tests are linked: statically, as a static PIE, or
# with the sanitizers.  Every rule of the kind is here, and a combination that
# cannot work stops the configuration instead of being quietly changed.
#
#   SECPLOT_SANITIZE    every target with AddressSanitizer and UBSan
#   SECPLOT_FUZZ        the libFuzzer targets of fuzz/, with the sanitizers
#   SECPLOT_STATIC      the program linked statically (default: on Linux,
#                       without the sanitizers); the tests stay dynamic
#   SECPLOT_STATIC_PIE  the static program position independent as well
option(SECPLOT_SANITIZE "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SECPLOT_FUZZ "Build the libFuzzer targets in fuzz/ (clang only; implies SECPLOT_SANITIZE)" OFF)
if(SECPLOT_SANITIZE OR SECPLOT_FUZZ)
  set(secplot_sanitized ON)
else()
  set(secplot_sanitized OFF)
endif()

# A static executable skips the dynamic loader's symbol binding at start-up
# and needs no free file handle before main.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT secplot_sanitized)
  set(secplot_static_default ON)
else()
  set(secplot_static_default OFF)
endif()
option(SECPLOT_STATIC "Link the secplot executable statically (the tests stay dynamic)" ${secplot_static_default})
option(SECPLOT_STATIC_PIE
       "Link the static secplot executable as a static PIE: its load address randomized, at the cost of relocating itself at every start"
       OFF)

# The sanitizer runtimes cannot go into a static executable.
if(secplot_sanitized AND SECPLOT_STATIC_PIE)
  message(FATAL_ERROR "SECPLOT_STATIC_PIE=ON cannot go with SECPLOT_SANITIZE or SECPLOT_FUZZ: the sanitizer "
                      "runtimes cannot go into a static executable.  Configure with -DSECPLOT_STATIC_PIE=OFF.")
endif()
if(secplot_sanitized AND SECPLOT_STATIC)
  message(FATAL_ERROR "SECPLOT_STATIC=ON cannot go with SECPLOT_SANITIZE or SECPLOT_FUZZ: the sanitizer "
                      "runtimes cannot go into a static executable.  Configure with -DSECPLOT_STATIC=OFF.")
endif()
if(SECPLOT_STATIC AND APPLE)
  message(FATAL_ERROR "SECPLOT_STATIC=ON: macOS links no static executable.  Configure with -DSECPLOT_STATIC=OFF.")
endif()
if(SECPLOT_STATIC_PIE)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "SECPLOT_STATIC_PIE=ON: a static PIE is made on Linux only, not on ${CMAKE_SYSTEM_NAME}.")
  endif()
  if(NOT SECPLOT_STATIC)
    message(FATAL_ERROR "SECPLOT_STATIC_PIE=ON makes the static program position independent: it needs "
                        "SECPLOT_STATIC=ON.")
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# Any report ends the process with a failure.  The vptr check is left out: its
# type lookup needs a free pipe, so a run with no descriptor left (which the
# end-to-end tests make on purpose) gets a false report.
if(secplot_sanitized)
  set(secplot_sanitizer_flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
  add_compile_options(${secplot_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${secplot_sanitizer_flags})
endif()

# The program's own link, once its target exists.  -static and -static-pie do
# not go together: a static PIE takes the place of the plain static link.
function(secplot_link_program target)
  if(SECPLOT_STATIC_PIE)
    target_link_options(${target} PRIVATE -static-pie)
  elseif(SECPLOT_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# A test that runs the program learns whether it is static: only a static
# executable gets as far as main with no free handle, and only its system
# calls are all its own.
function(secplot_test_of_program target)
  if(SECPLOT_STATIC)
    target_compile_definitions(${target} PRIVATE SECPLOT_STATIC_PROGRAM)
  endif()
endfunction()
