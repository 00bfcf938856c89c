# Build for WebAssembly (wasm32-wasi) with Debian's clang and lld, wasi-libc,
# and libc++, libc++abi and compiler-rt for wasm32:
#   cmake -S . -B build-wasi -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-wasi.cmake -DBUILD_TESTING=OFF
# The program is build-wasi/secplot.wasm, one module that any WASI runtime
# runs.  The toolchain has no exception runtime and no threads.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# What CMake knows of this system (cmake/Platform/WASI.cmake).
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(SECPLOT_TARGET_TRIPLE wasm32-wasi)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${SECPLOT_TARGET_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SECPLOT_TARGET_TRIPLE})
# Debian puts wasi-libc and the wasm32 libc++ under /usr/include/wasm32-wasi
# and /usr/lib/wasm32-wasi, where clang looks with /usr as the sysroot.
set(CMAKE_SYSROOT /usr)

set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
# binutils' strip does not know WebAssembly; the downloads are stripped by LLVM's.
find_program(CMAKE_STRIP NAMES llvm-strip llvm-strip-14)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and test discovery run the modules under Node's WASI, the current
# folder preopened (cmake/run-wasi.sh; SECPLOT_NODE names another node).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-wasi.sh)
