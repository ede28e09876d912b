# Cross toolchain for the arm64 slice of the macOS component bundle (Apple silicon). The linker
# signs it ad hoc (cmake/macos/BundleBinary.cmake): Apple silicon runs no unsigned arm64 code.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(TOLVANEXA_MACOS_ARCH arm64)
set(TOLVANEXA_MACOS_ZIG_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/macos/ZigToolchain.cmake)
