# Cross build for 32-bit ARM (hard float) with Debian's cross compiler and the
# :armhf development packages (scripts/deps.sh --cross); tests and tools run
# under qemu-arm.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ME_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ME_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ME_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ME_CROSS_TRIPLET})
# GCC notes where std::map's argument passing changed in GCC 7.1: nothing here
# links against code built before that.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
# With the :armhf libc installed, its own loader must run it: the cross
# toolchain's copy under /usr/${ME_CROSS_TRIPLET} is another build, and a
# program that starts a thread crashes with the two mixed.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# The multiarch libraries and headers live beside the host's under /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${ME_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must answer for armhf, not for the host.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ME_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
