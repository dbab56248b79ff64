# Windows x86-64 with Debian's MinGW-w64 (POSIX threads). libusb comes from
# MIREVO_LIBUSB_PREFIX (built by mingw-libusb.sh); the host's own libraries
# and .pc files must never leak into this build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MIREVO_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MIREVO_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIREVO_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MIREVO_TRIPLET}-windres)

# try_compile projects run this file again in folders of their own: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIREVO_LIBUSB_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MIREVO_TRIPLET})
if(MIREVO_LIBUSB_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MIREVO_LIBUSB_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} ${MIREVO_LIBUSB_PREFIX}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} /nonexistent)
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and the DLL need nothing beside them but libusb-1.0.dll and system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
