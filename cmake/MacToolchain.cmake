# Finds the macOS cross toolchain that scripts/setup-mac-toolchain.sh and scripts/setup.sh
# install: Zig 0.11.0 (compiler and C++ runtime), ld64.lld-16 (linker), llvm-lipo-16 (joins the
# slices), llvm-objdump-16, llvm-nm-16 and llvm-strings-16 (the structural tests), zip and unzip
# (the installable archive and its test). Sets TOLVANEXA_MACOS_TOOLCHAIN_FOUND when all are there.
set(toolchain_dir "$ENV{TOLVANEXA_TOOLCHAIN_DIR}")
if(NOT toolchain_dir)
  set(toolchain_dir /opt/tolvanexa)
endif()
find_program(TOLVANEXA_ZIG zig HINTS ${toolchain_dir}/zig-0.11.0 NO_DEFAULT_PATH)
find_program(TOLVANEXA_LD64 ld64.lld-16)
find_program(TOLVANEXA_LIPO llvm-lipo-16)
find_program(TOLVANEXA_MACHO_OBJDUMP llvm-objdump-16)
find_program(TOLVANEXA_MACHO_NM llvm-nm-16)
find_program(TOLVANEXA_MACHO_STRINGS llvm-strings-16)
find_program(TOLVANEXA_UNZIP unzip)
find_program(TOLVANEXA_ZIP zip)

set(TOLVANEXA_MACOS_TOOLCHAIN_FOUND OFF)
if(TOLVANEXA_ZIG AND TOLVANEXA_LD64 AND TOLVANEXA_LIPO AND TOLVANEXA_MACHO_OBJDUMP
   AND TOLVANEXA_MACHO_NM AND TOLVANEXA_MACHO_STRINGS AND TOLVANEXA_ZIP AND TOLVANEXA_UNZIP)
  execute_process(COMMAND ${TOLVANEXA_ZIG} version OUTPUT_VARIABLE zig_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zig_status)
  if(zig_status EQUAL 0 AND zig_version STREQUAL "0.11.0")
    set(TOLVANEXA_MACOS_TOOLCHAIN_FOUND ON)
  endif()
endif()
