# Cross toolchain for the x86_64 slice of the macOS component bundle (Intel Macs and Rosetta).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOLVANEXA_MACOS_ARCH x86_64)
set(TOLVANEXA_MACOS_ZIG_CPU x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/macos/ZigToolchain.cmake)
