# Cross toolchain for 32-bit Windows (Debian's g++-mingw-w64-i686). CompilerFlags.cmake adds
# -msse2 -mfpmath=sse for this target.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOLVANEXA_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
