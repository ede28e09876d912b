# Inner build (toolchain cmake/zig-macos-x86_64.cmake or cmake/zig-macos-arm64.cmake): links one
# slice of the component's executable, an MH_BUNDLE for macOS 11.0, with ld64.lld-16. The C++
# runtime is Zig's, linked in; the only dynamic libraries are libSystem (Zig's stub) and the
# system frameworks, through our stubs in platform/macsdk-stubs that list exactly what the
# component imports. Included from au/CMakeLists.txt after TolvanexaMonoObjects; writes
# ${CMAKE_BINARY_DIR}/TolvanexaMono.
find_program(TOLVANEXA_LD64 ld64.lld-16 REQUIRED)

# Zig keeps what it builds here; a second build may share the first one's (the reproducibility
# test does, so that it rebuilds only our code).
set(TOLVANEXA_ZIG_CACHE_DIR ${CMAKE_BINARY_DIR}/zig-cache CACHE PATH "Zig's cache of the runtime")
set(runtime_dir ${CMAKE_BINARY_DIR}/runtime)
set(runtime_archives ${runtime_dir}/libc++.a ${runtime_dir}/libc++abi.a
                     ${runtime_dir}/libcompiler_rt.a)
string(REPLACE ";" "|" runtime_flags "${TOLVANEXA_MACOS_ABI_FLAGS}")
add_custom_command(OUTPUT ${runtime_archives}
  COMMAND ${CMAKE_COMMAND} -DZIG=${TOLVANEXA_ZIG} -DTARGET=${TOLVANEXA_MACOS_TARGET}
          "-DFLAGS=${runtime_flags}"
          -DCACHE_DIR=${TOLVANEXA_ZIG_CACHE_DIR} -DOUT_DIR=${runtime_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/macos/ZigRuntime.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/macos/ZigRuntime.cmake
  COMMENT "Building Zig's C++ runtime for ${TOLVANEXA_MACOS_TARGET}")

get_filename_component(zig_root ${TOLVANEXA_ZIG} DIRECTORY)
set(libsystem_stub ${zig_root}/lib/libc/darwin/libSystem.11.tbd)
set(stub_dir ${PROJECT_SOURCE_DIR}/platform/macsdk-stubs)
set(framework_stubs ${stub_dir}/CoreFoundation.tbd ${stub_dir}/CoreServices.tbd
                    ${stub_dir}/AudioToolbox.tbd)
set(exports ${PROJECT_SOURCE_DIR}/au/TolvanexaMono.macos.exp)
set(bundle_binary ${CMAKE_BINARY_DIR}/TolvanexaMono)
# Apple silicon runs no unsigned arm64 code: the linker signs the slice ad hoc (no identity; the
# identifier is the output's file name). Intel Macs and Rosetta run unsigned x86_64 code.
set(signing "")
# The link map says where each function of the stripped arm64 slice lies, for the frame check of
# tests/mac/CheckBundleBinary.cmake; it changes no byte of the output.
set(link_map "")
if(TOLVANEXA_MACOS_ARCH STREQUAL "arm64")
  set(signing -adhoc_codesign)
  set(link_map -map ${CMAKE_BINARY_DIR}/TolvanexaMono.map)
endif()

# Our objects first, then our archives, then the runtime, then the libraries we import from.
# -S drops debug notes and ZERO_AR_DATE keeps archive dates out: two builds give the same bytes.
# One thread, because the linker hashes its output for the UUID in as many pieces as it has
# threads: otherwise machines with different core counts would write different UUIDs.
add_custom_command(OUTPUT ${bundle_binary}
  COMMAND ${CMAKE_COMMAND} -E env ZERO_AR_DATE=1
          ${TOLVANEXA_LD64} -arch ${TOLVANEXA_MACOS_ARCH} -bundle
          -platform_version macos ${TOLVANEXA_MACOS_MIN_VERSION} ${TOLVANEXA_MACOS_MIN_VERSION}
          -dead_strip -dead_strip_dylibs -S -x --threads=1 ${signing}
          -exported_symbols_list ${exports} ${link_map}
          -o ${bundle_binary}
          "$<TARGET_OBJECTS:TolvanexaMonoObjects>"
          $<TARGET_FILE:ausdk> $<TARGET_FILE:tolvanexa_plugin> $<TARGET_FILE:tolvanexa_core>
          ${runtime_archives} ${libsystem_stub} ${framework_stubs}
  DEPENDS TolvanexaMonoObjects ausdk tolvanexa_plugin tolvanexa_core
          "$<TARGET_OBJECTS:TolvanexaMonoObjects>"
          ${runtime_archives} ${exports} ${framework_stubs}
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the macOS component TolvanexaMono")
add_custom_target(TolvanexaMonoBundleBinary ALL DEPENDS ${bundle_binary})
