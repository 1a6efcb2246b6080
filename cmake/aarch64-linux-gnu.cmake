# Cross-compiling for 64-bit ARM Linux (Debian arm64, Raspberry Pi OS
# 64-bit) with Debian's cross compiler, g++-aarch64-linux-gnu, against the
# arm64 libraries installed through multiarch (libpng-dev:arm64 and so on, in
# /usr/lib/aarch64-linux-gnu and /usr/include).
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# scripts/build-arm64 does this in a root that holds those packages. The
# arm64 executables run on an amd64 machine under qemu-user (binfmt_misc),
# as scripts/test-arm64 runs them.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TERRE_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TERRE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TERRE_CROSS_TRIPLET}-g++)
# The Debian architecture that the package is built for (CPack's
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE, and dpkg-shlibdeps' DEB_HOST_ARCH).
set(TERRE_DEBIAN_ARCHITECTURE arm64)

# Multiarch puts the arm64 libraries and their CMake and pkg-config files in
# /usr/lib/aarch64-linux-gnu, beside the build machine's, and both share the
# headers in /usr/include. CMake's find_* calls look in the library
# architecture's directories (CMAKE_LIBRARY_ARCHITECTURE, which CMake takes
# from the compiler) and never in the build machine's: their libraries are of
# the wrong architecture.
set(CMAKE_LIBRARY_ARCHITECTURE ${TERRE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${TERRE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config, which some find modules consult, must describe the arm64
# libraries, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TERRE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
