# SPDX-License-Identifier: GPL-2.0-or-later
# Builds for WebAssembly with Debian's emscripten: its own toolchain file, plus liblzo2 from
# VELDRIN_LZO2_PREFIX (tools/build-lzo2 wasm builds it there). Programs built here run under node.
# The code uses SIMD128 (the chunk search compares 16 bytes at once), which every browser has had since
# 2023 and Node.js since 16.4.
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE VELDRIN_EMSCRIPTEN_ROOT
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${VELDRIN_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
string(APPEND CMAKE_C_FLAGS_INIT " -msimd128")
string(APPEND CMAKE_CXX_FLAGS_INIT " -msimd128")

if(NOT VELDRIN_LZO2_PREFIX)
  set(VELDRIN_LZO2_PREFIX ${CMAKE_BINARY_DIR}/lzo2/prefix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELDRIN_LZO2_PREFIX)
list(APPEND CMAKE_FIND_ROOT_PATH ${VELDRIN_LZO2_PREFIX})

# pkg-config sees only the liblzo2 built for WebAssembly; its lzo2.pc points into include/lzo, while
# the sources include <lzo/lzo1x.h>, so the prefix's include folder is searched as well.
set(ENV{PKG_CONFIG_LIBDIR} ${VELDRIN_LZO2_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VELDRIN_LZO2_PREFIX}/include)

# emcc's link step runs JavaScript tools under node; Debian installs the modules they need (acorn)
# where node looks only when NODE_PATH says so.
set(VELDRIN_EMSCRIPTEN_NODE_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${VELDRIN_EMSCRIPTEN_NODE_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${VELDRIN_EMSCRIPTEN_NODE_ENV})
