# GoogleTest for the WASI build: none is packaged for wasm32, so Debian's
# sources (the package googletest) are built with the program, without the
# threads and stream redirection (dup) that WASI lacks.  Sets GTest_FOUND and
# the targets GTest::gtest and GTest::gtest_main (its own aliases), as
# find_package(GTest) does.
set(SECPLOT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the WASI tests")
if(EXISTS ${SECPLOT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "Without GoogleMock")
  set(INSTALL_GTEST OFF CACHE BOOL "Not installed")
  set(gtest_disable_pthreads ON CACHE BOOL "WASI has no threads")
  add_subdirectory(${SECPLOT_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own sources and every test that includes its headers.
  target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
  # Not our code: its warnings are not ours to fix.  It asks for exceptions
  # itself, which this toolchain has no runtime for.
  foreach(target IN ITEMS gtest gtest_main)
    get_target_property(flags ${target} COMPILE_FLAGS)
    string(REPLACE "-fexceptions" "-fno-exceptions" flags "${flags}")
    set_target_properties(${target} PROPERTIES COMPILE_FLAGS "${flags}" COMPILE_WARNING_AS_ERROR OFF COMPILE_OPTIONS -w)
  endforeach()
  set(GTest_FOUND TRUE)
endif()
