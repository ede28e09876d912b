# The part of the macOS cross toolchains that both slices share, included by
# cmake/zig-macos-x86_64.cmake and cmake/zig-macos-arm64.cmake once they have set
# CMAKE_SYSTEM_PROCESSOR, TOLVANEXA_MACOS_ARCH (the linker's name of the architecture),
# TOLVANEXA_MACOS_ZIG_CPU (Zig's) and, where the slice's ABI needs more than the target,
# TOLVANEXA_MACOS_ABI_FLAGS (for our code and Zig's runtime alike). Zig 0.11.0's clang compiles
# for macOS 11.0 with the macOS libc headers Zig ships; Debian's ld64.lld-16 links
# (cmake/macos/BundleBinary.cmake), llvm-ar-16 archives. TOLVANEXA_ZIG names the zig binary
# (cmake/MacToolchain.cmake finds it).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20.0)  # Darwin 20 = macOS 11
set(TOLVANEXA_MACOS_MIN_VERSION 11.0)
set(TOLVANEXA_MACOS_TARGET ${TOLVANEXA_MACOS_ZIG_CPU}-macos.${TOLVANEXA_MACOS_MIN_VERSION})
set(TOLVANEXA_MACOS_BUNDLE_BUILD ON)

if(NOT TOLVANEXA_ZIG)
  message(FATAL_ERROR "the macOS toolchains need -DTOLVANEXA_ZIG=<path of zig 0.11.0>")
endif()
# Forwarded to the compiler checks' own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVANEXA_ZIG)

set(CMAKE_C_COMPILER ${TOLVANEXA_ZIG} cc)
set(CMAKE_CXX_COMPILER ${TOLVANEXA_ZIG} c++)
find_program(CMAKE_AR NAMES llvm-ar-16 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-16 REQUIRED)
# The checks compile only: linking is the bundle's own step.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# CMake's check of the compiler's ABI passes -Wl,-v, which Zig refuses, so it never learns the
# pointer size itself; both slices are 64-bit (core/CMakeLists.txt chooses sources by it).
set(CMAKE_SIZEOF_VOID_P 8)
# No SDK: Zig brings the libc headers, our stand-in headers declare the frameworks.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)

# Zig emits debug information unless told otherwise; the bundle carries none, so no build path
# reaches it either.
set(CMAKE_C_FLAGS_INIT "-target ${TOLVANEXA_MACOS_TARGET} -g0")
set(CMAKE_CXX_FLAGS_INIT "-target ${TOLVANEXA_MACOS_TARGET} -g0")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
