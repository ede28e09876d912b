# Cross toolchain for aarch64 Linux with Debian's g++-aarch64-linux-gnu (cmake/Aarch64Build.cmake).
# Its programs run here under qemu-aarch64-static, with Debian's aarch64 C library as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLVANEXA_AARCH64_BUILD ON)

set(TOLVANEXA_AARCH64_PREFIX aarch64-linux-gnu)
set(TOLVANEXA_AARCH64_ROOT /usr/${TOLVANEXA_AARCH64_PREFIX})
find_program(CMAKE_C_COMPILER NAMES ${TOLVANEXA_AARCH64_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TOLVANEXA_AARCH64_PREFIX}-g++ REQUIRED)
find_program(TOLVANEXA_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
# Runs the test programs' listings for the inner build's own ctest (tests/CMakeLists.txt).
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANEXA_QEMU_AARCH64} -L ${TOLVANEXA_AARCH64_ROOT})

set(CMAKE_FIND_ROOT_PATH ${TOLVANEXA_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
