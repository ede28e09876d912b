# Cross-builds the x86_64 macOS Audio Unit bundle from this source tree with Zig and
# ld64.lld-16 into ${CMAKE_BINARY_DIR}/mac: TolvanexaMono.component and the installable
# TolvanexaMono-<version>-macos-x86_64.zip; tests/mac tests their structure.
include(ExternalProject)

set(TOLVANEXA_MAC_DIR ${CMAKE_BINARY_DIR}/mac)
set(TOLVANEXA_MAC_BUILD_DIR ${CMAKE_BINARY_DIR}/mac-build)
set(TOLVANEXA_MAC_BINARY ${TOLVANEXA_MAC_BUILD_DIR}/TolvanexaMono)
set(TOLVANEXA_MAC_BUNDLE ${TOLVANEXA_MAC_DIR}/TolvanexaMono.component)
set(TOLVANEXA_MAC_ZIP ${TOLVANEXA_MAC_DIR}/TolvanexaMono-${PROJECT_VERSION}-macos-x86_64.zip)
set(TOLVANEXA_MAC_INNER_ARGS
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/zig-macos-x86_64.cmake
  -DTOLVANEXA_ZIG=${TOLVANEXA_ZIG}
  -DCMAKE_BUILD_TYPE=Release  # whatever the outer build's type: no debug information
  -DTOLVANEXA_WERROR=${TOLVANEXA_WERROR})

# Always stepped into so a changed source rebuilds; an up-to-date inner build costs one ninja run.
ExternalProject_Add(tolvanexa_macos
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TOLVANEXA_MAC_BUILD_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/mac-steps
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS ${TOLVANEXA_MAC_INNER_ARGS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${TOLVANEXA_MAC_BINARY}
  INSTALL_COMMAND "")

add_subdirectory(${PROJECT_SOURCE_DIR}/tools/macbundle ${CMAKE_BINARY_DIR}/tools/macbundle)

set(assemble_args
  -DBINARY=${TOLVANEXA_MAC_BINARY} -DMETADATA_TOOL=$<TARGET_FILE:tolvanexa-bundle-metadata>
  -DVERSION=${PROJECT_VERSION} -DZIP=${TOLVANEXA_ZIP} -DOUT_DIR=${TOLVANEXA_MAC_DIR})
add_custom_command(OUTPUT ${TOLVANEXA_MAC_ZIP}
  COMMAND ${CMAKE_COMMAND} ${assemble_args}
          -P ${PROJECT_SOURCE_DIR}/cmake/macos/AssembleBundle.cmake
  DEPENDS ${TOLVANEXA_MAC_BINARY} tolvanexa_macos tolvanexa-bundle-metadata
          ${PROJECT_SOURCE_DIR}/cmake/macos/AssembleBundle.cmake
  COMMENT "Assembling TolvanexaMono.component and its zip")
add_custom_target(TolvanexaMonoBundle ALL DEPENDS ${TOLVANEXA_MAC_ZIP})
