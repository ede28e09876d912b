# Cross-builds the universal macOS Audio Unit bundle from this source tree with Zig and
# ld64.lld-16 into ${CMAKE_BINARY_DIR}/mac: TolvanexaMono.component, whose executable joins an
# x86_64 and an arm64 slice, and the installable TolvanexaMono-<version>-macos-universal.zip;
# tests/mac tests their structure. Each slice is an inner build of its own in
# ${CMAKE_BINARY_DIR}/mac-build-<arch> (toolchain cmake/zig-macos-<arch>.cmake), which writes
# the thin slice as mac-build-<arch>/TolvanexaMono.
include(ExternalProject)

set(TOLVANEXA_MAC_ARCHS x86_64 arm64)
set(TOLVANEXA_MAC_DIR ${CMAKE_BINARY_DIR}/mac)
set(TOLVANEXA_MAC_BUNDLE ${TOLVANEXA_MAC_DIR}/TolvanexaMono.component)
set(TOLVANEXA_MAC_ZIP ${TOLVANEXA_MAC_DIR}/TolvanexaMono-${PROJECT_VERSION}-macos-universal.zip)
# Each inner build's arguments but its toolchain file.
set(TOLVANEXA_MAC_INNER_ARGS
  -DTOLVANEXA_ZIG=${TOLVANEXA_ZIG}
  -DCMAKE_BUILD_TYPE=Release  # whatever the outer build's type: no debug information
  -DTOLVANEXA_WERROR=${TOLVANEXA_WERROR})

set(TOLVANEXA_MAC_SLICES "")
foreach(arch IN LISTS TOLVANEXA_MAC_ARCHS)
  set(TOLVANEXA_MAC_BUILD_DIR_${arch} ${CMAKE_BINARY_DIR}/mac-build-${arch})
  set(build_dir ${TOLVANEXA_MAC_BUILD_DIR_${arch}})
  set(TOLVANEXA_MAC_SLICE_${arch} ${build_dir}/TolvanexaMono)
  list(APPEND TOLVANEXA_MAC_SLICES ${TOLVANEXA_MAC_SLICE_${arch}})
  # Always stepped into so a changed source rebuilds; an up-to-date inner build costs one ninja
  # run.
  ExternalProject_Add(tolvanexa_macos_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${build_dir}
    PREFIX ${CMAKE_BINARY_DIR}/mac-steps-${arch}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/zig-macos-${arch}.cmake
               ${TOLVANEXA_MAC_INNER_ARGS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${TOLVANEXA_MAC_SLICE_${arch}}
    INSTALL_COMMAND "")
endforeach()

add_subdirectory(${PROJECT_SOURCE_DIR}/tools/macbundle ${CMAKE_BINARY_DIR}/tools/macbundle)

string(REPLACE ";" "|" slices_arg "${TOLVANEXA_MAC_SLICES}")
set(assemble_args
  "-DSLICES=${slices_arg}" -DLIPO=${TOLVANEXA_LIPO}
  -DMETADATA_TOOL=$<TARGET_FILE:tolvanexa-bundle-metadata>
  -DVERSION=${PROJECT_VERSION} -DZIP=${TOLVANEXA_ZIP} -DOUT_DIR=${TOLVANEXA_MAC_DIR})
list(TRANSFORM TOLVANEXA_MAC_ARCHS PREPEND tolvanexa_macos_ OUTPUT_VARIABLE inner_builds)
add_custom_command(OUTPUT ${TOLVANEXA_MAC_ZIP}
  COMMAND ${CMAKE_COMMAND} ${assemble_args}
          -P ${PROJECT_SOURCE_DIR}/cmake/macos/AssembleBundle.cmake
  DEPENDS ${TOLVANEXA_MAC_SLICES} ${inner_builds} tolvanexa-bundle-metadata
          ${PROJECT_SOURCE_DIR}/cmake/macos/AssembleBundle.cmake
  COMMENT "Assembling TolvanexaMono.component and its zip"
  VERBATIM)
add_custom_target(TolvanexaMonoBundle ALL DEPENDS ${TOLVANEXA_MAC_ZIP})
