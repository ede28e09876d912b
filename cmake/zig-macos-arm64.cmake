# Cross toolchain for the arm64 slice of the macOS component bundle (Apple silicon). The linker
# signs it ad hoc (cmake/macos/BundleBinary.cmake): Apple silicon runs no unsigned arm64 code.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(TOLVANEXA_MACOS_ARCH arm64)
set(TOLVANEXA_MACOS_ZIG_CPU aarch64)
# Apple's arm64 ABI: x29 always addresses a valid frame record, and backtraces, crash reports and
# profilers walk that chain. Every function that calls another sets x29 to the record it saves,
# as Apple's compiler does by default; leaf functions make none and leave x29 as it was (it is
# reserved on Darwin). Our code and the C++ runtime linked in are both built so.
set(TOLVANEXA_MACOS_ABI_FLAGS -fno-omit-frame-pointer)
include(${CMAKE_CURRENT_LIST_DIR}/macos/ZigToolchain.cmake)
