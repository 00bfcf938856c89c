# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu compilers:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake -DBUILD_TESTING=OFF
# Linked statically, so qemu-aarch64 runs it without the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SECPLOT_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${SECPLOT_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SECPLOT_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SECPLOT_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CTest and test discovery run the target's programs here.
find_program(SECPLOT_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(SECPLOT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SECPLOT_QEMU})
endif()
