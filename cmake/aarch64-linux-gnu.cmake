# ARM64 Linux with Debian's cross compiler; libusb from the arm64 multiarch packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MIREVO_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${MIREVO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIREVO_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MIREVO_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${MIREVO_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the arm64 .pc files: the host's would hand amd64 libraries to the linker.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MIREVO_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Tests run under user-mode emulation with the cross C library as the guest's
# root. Its loader must not take libc.so.6 from the arm64 multiarch packages,
# which the host's ld.so.cache lists: a loader and a C library from different
# builds corrupt the thread list and hang the first pthread_create. libusb
# itself is found in the multiarch folder.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/${MIREVO_TRIPLET};-E;LD_LIBRARY_PATH=/usr/${MIREVO_TRIPLET}/lib)
