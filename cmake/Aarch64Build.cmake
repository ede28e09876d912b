# Cross-builds the Audio Unit, its stand-in frameworks, the Mach-O loader and the core, Audio Unit
# and loader tests for aarch64 Linux with Debian's g++-aarch64-linux-gnu into
# ${CMAKE_BINARY_DIR}/aarch64, then runs each test program once, whole, under qemu-aarch64-static:
# the core against the same golden digests, the Audio Unit tests against the aarch64 library and,
# through the aarch64 loader, against the arm64 slice of the macOS bundle.
include(ExternalProject)

find_program(TOLVANEXA_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(TOLVANEXA_QEMU_AARCH64 qemu-aarch64-static)
# Debian's googletest package ships the sources the inner build compiles.
find_path(TOLVANEXA_GTEST_SOURCE_DIR googletest/src/gtest-all.cc PATHS /usr/src/googletest
          NO_DEFAULT_PATH)
if(NOT TOLVANEXA_AARCH64_CXX OR NOT TOLVANEXA_QEMU_AARCH64 OR NOT TOLVANEXA_GTEST_SOURCE_DIR)
  message(FATAL_ERROR "TOLVANEXA_AARCH64 needs g++-aarch64-linux-gnu, qemu-user-static and "
                      "googletest (installed by scripts/setup.sh), or configure with "
                      "-DTOLVANEXA_AARCH64=OFF")
endif()

set(TOLVANEXA_AARCH64_DIR ${CMAKE_BINARY_DIR}/aarch64)
set(aarch64_programs tests/core/core_tests tests/au/au_tests tests/au/au_kernel_tests
                     tests/au/au_plugin_tests)
# The loader needs the macOS toolchain: Zig's libunwind source, and its compiler for the fixtures.
if(TOLVANEXA_MACOS_TOOLCHAIN_FOUND)
  list(APPEND aarch64_programs tests/macholoader/macholoader_tests)
endif()
set(aarch64_targets "")
set(aarch64_byproducts "")
foreach(program IN LISTS aarch64_programs)
  get_filename_component(target ${program} NAME)
  list(APPEND aarch64_targets ${target})
  list(APPEND aarch64_byproducts ${TOLVANEXA_AARCH64_DIR}/${program})
endforeach()

# Always stepped into so a changed source rebuilds; an up-to-date inner build costs one ninja run.
ExternalProject_Add(tolvanexa_aarch64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TOLVANEXA_AARCH64_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/aarch64-steps
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DTOLVANEXA_WERROR=${TOLVANEXA_WERROR}
    -DTOLVANEXA_GTEST_SOURCE_DIR=${TOLVANEXA_GTEST_SOURCE_DIR}
    -DTOLVANEXA_ZIG=${TOLVANEXA_ZIG}
    -DTOLVANEXA_AARCH64=OFF
    -DTOLVANEXA_WINDOWS=OFF
    -DTOLVANEXA_MACOS=OFF
    -DTOLVANEXA_TOOLS=OFF
    -DTOLVANEXA_BENCHMARKS=OFF
    -DTOLVANEXA_SOAK=OFF
    -DTOLVANEXA_TESTS=ON
    -DTOLVANEXA_AU=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${aarch64_targets}
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${aarch64_byproducts}
  INSTALL_COMMAND "")

if(NOT TOLVANEXA_TESTS)
  return()
endif()

# aarch64_test(<name> <program> [ENVIRONMENT <variable=value>...]): the whole program once under
# qemu, with Debian's aarch64 libraries as its root; its output names any failing case.
function(aarch64_test name program)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENVIRONMENT")
  add_test(NAME aarch64.${name}
    COMMAND ${TOLVANEXA_QEMU_AARCH64} -L /usr/aarch64-linux-gnu ${TOLVANEXA_AARCH64_DIR}/${program}
            --gtest_brief=1)
  set_tests_properties(aarch64.${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "${arg_ENVIRONMENT}")
endfunction()

aarch64_test(core tests/core/core_tests)
aarch64_test(au tests/au/au_tests)
aarch64_test(au_kernel tests/au/au_kernel_tests)
aarch64_test(au_plugin tests/au/au_plugin_tests)
if(TOLVANEXA_MACOS_TOOLCHAIN_FOUND)
  aarch64_test(macholoader tests/macholoader/macholoader_tests)
endif()
# The Audio Unit tests on the very bytes of the bundle's arm64 slice, both ways of opening.
if(TOLVANEXA_MAC_BUNDLE AND "arm64" IN_LIST TOLVANEXA_MAC_ARCHS)
  aarch64_test(au.bundle.cm tests/au/au_tests
    ENVIRONMENT TOLVANEXA_AU_MODULE=bundle-entry:${TOLVANEXA_MAC_BUNDLE})
  aarch64_test(au.bundle.factory tests/au/au_tests
    ENVIRONMENT TOLVANEXA_AU_MODULE=bundle-factory:${TOLVANEXA_MAC_BUNDLE})
endif()
