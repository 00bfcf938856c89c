# Hardening that costs the run next to nothing: stack protector canaries in
# functions with arrays, and the C library's checked string and memory
# functions (_FORTIFY_SOURCE=2, which needs an optimized build).  Each is
# used only where the toolchain compiles and links it; the sanitizer builds
# (secplot_sanitized, from linking.cmake) do without, as their own checks
# cover the same ground.
include(CheckCXXSourceCompiles)

option(SECPLOT_HARDENING "Compile with -fstack-protector-strong and _FORTIFY_SOURCE=2 where supported" ON)
if(SECPLOT_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT secplot_sanitized)
  set(secplot_probe "
    #include <cstdio>
    #include <cstring>
    int main(int argc, char** argv) {
      char copy[16] = {};
      std::strncpy(copy, argc > 1 ? argv[1] : \"probe\", sizeof copy - 1);
      return std::puts(copy) < 0;
    }")
  set(CMAKE_REQUIRED_QUIET ON)
  # MinGW's canaries live in libssp: the option at link time brings it in.
  set(CMAKE_REQUIRED_FLAGS -fstack-protector-strong)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fstack-protector-strong)
  check_cxx_source_compiles("${secplot_probe}" SECPLOT_HAVE_STACK_PROTECTOR)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2")
  check_cxx_source_compiles("${secplot_probe}" SECPLOT_HAVE_FORTIFY_SOURCE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(SECPLOT_HAVE_STACK_PROTECTOR)
    add_compile_options(-fstack-protector-strong)
    add_link_options(-fstack-protector-strong)
  endif()
  if(SECPLOT_HAVE_FORTIFY_SOURCE)
    # Undefined first: some compilers define it themselves, at another level.
    set(secplot_optimized "$<CONFIG:Release,MinSizeRel,RelWithDebInfo>")
    add_compile_options("$<${secplot_optimized}:-U_FORTIFY_SOURCE>" "$<${secplot_optimized}:-D_FORTIFY_SOURCE=2>")
  endif()
endif()
