# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers:
#   cmake -S . -B build-mingw64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DBUILD_TESTING=OFF
# The program is linked statically, so the .exe needs no MinGW DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SECPLOT_TARGET_TRIPLE x86_64-w64-mingw32)
# The POSIX-threads flavour: the Win32 one has no std::mutex, which
# GoogleTest needs for the tests built for this target.  The program alone
# builds with either (-DSECPLOT_THREADS_FLAVOUR=-win32).
if(NOT DEFINED SECPLOT_THREADS_FLAVOUR)
  set(SECPLOT_THREADS_FLAVOUR -posix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SECPLOT_THREADS_FLAVOUR)
set(CMAKE_C_COMPILER ${SECPLOT_TARGET_TRIPLE}-gcc${SECPLOT_THREADS_FLAVOUR})
set(CMAKE_CXX_COMPILER ${SECPLOT_TARGET_TRIPLE}-g++${SECPLOT_THREADS_FLAVOUR})
set(CMAKE_RC_COMPILER ${SECPLOT_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SECPLOT_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker would date the PE header with the time of the link.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Lets CTest and test discovery run the target's programs here.
find_program(SECPLOT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(SECPLOT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SECPLOT_WINE})
endif()
