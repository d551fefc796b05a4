# Cross build for the phone's ABI: 32-bit ARM, hard float, with Debian's
# cross compilers and the armhf libraries installed beside the host's through
# multiarch. Programs built here run under qemu-arm, for the tests and for
# the generators that write test data at build time.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

find_program(VI_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VI_QEMU_ARM})

# Libraries and packages only of the target's architecture; programs (javac,
# python) of the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")

# 64-bit file offsets, as the phone's C library always uses for directories
# and files: 32-bit readdir fails with EOVERFLOW under qemu-user, where the
# host's file systems hand out 64-bit directory offsets. And GCC notes every
# std::vector of 8-byte-aligned elements passed by value that its ABI changed
# in GCC 7.1; nothing here mixes objects of older compilers.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
