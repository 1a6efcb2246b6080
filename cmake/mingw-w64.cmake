# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (win32 thread
# model, so the C++ runtime needs no winpthread DLL).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTERRE_WINDOWS_DEPS=/path/to/prefix
#
# TERRE_WINDOWS_DEPS is the prefix where the Windows builds of freeglut and
# libpng were installed (scripts/build-windows makes it); zlib comes from
# Debian's libz-mingw-w64-dev in the compiler's own sysroot. All three are
# static archives, and the C and C++ runtimes are linked in too, so the
# executables need no DLL beyond those that come with Windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERRE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERRE_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TERRE_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${TERRE_MINGW_TRIPLET}-windres)

# Try-compile projects read this file again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERRE_WINDOWS_DEPS)

# Headers and libraries come from the sysroot and the prefix only, never from
# the Linux system; programs (the compiler's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TERRE_MINGW_TRIPLET} ${TERRE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libz.a rather than the import library of zlib1.dll, which CMake's platform
# files (read after this one) would prefer; CMake 3.24 and later.
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config, which the find modules consult, must describe the Windows
# libraries, not the Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${TERRE_MINGW_TRIPLET}/lib/pkgconfig")
if(TERRE_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${TERRE_WINDOWS_DEPS}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
endif()
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
