# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-compiles for 32-bit x86 Linux with Debian's cross compilers (crossbuild-essential-i386) against
# the multiarch packages of liblzo2 and GoogleTest (liblzo2-dev:i386, libgtest-dev:i386). Test programs,
# build-time tools and the programs that the end-to-end tests start run under qemu-i386 (qemu-user), so
# the suite needs no support for 32-bit programs from the kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Libraries and their CMake packages from the i386 multiarch folders only; the host's tools as they are.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config sees the i386 .pc files and the architecture-independent ones, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(VELDRIN_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDRIN_QEMU_I386})
