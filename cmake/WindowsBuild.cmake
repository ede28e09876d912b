# Cross-builds the Windows VST effect, the Windows VST test host and the block bench (run by
# bench/run-win32.sh, never by the tests) from this same source tree with MinGW-w64, once for
# each width: Tolvanexa32.dll into ${CMAKE_BINARY_DIR}/windows, Tolvanexa64.dll into
# ${CMAKE_BINARY_DIR}/windows64. Then tests each: the DLL's export and import tables, and the
# host program against the DLL under Wine of the same width.
include(ExternalProject)

find_program(TOLVANEXA_MINGW_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
find_program(TOLVANEXA_MINGW_OBJDUMP i686-w64-mingw32-objdump)
find_program(TOLVANEXA_MINGW64_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
find_program(TOLVANEXA_MINGW64_OBJDUMP x86_64-w64-mingw32-objdump)
if(NOT TOLVANEXA_MINGW_CXX OR NOT TOLVANEXA_MINGW_OBJDUMP OR NOT TOLVANEXA_MINGW64_CXX
   OR NOT TOLVANEXA_MINGW64_OBJDUMP)
  message(FATAL_ERROR "TOLVANEXA_WINDOWS needs MinGW-w64 for i686 and x86_64 (g++-mingw-w64-i686 "
                      "and g++-mingw-w64-x86-64-win32, installed by scripts/setup.sh), or "
                      "configure with -DTOLVANEXA_WINDOWS=OFF")
endif()

# tolvanexa_windows_build(<target> <toolchain file> <folder> <bits>): the inner build of one
# width. Sets <target>_DLL, <target>_HOST and <target>_BENCH to the files it makes.
function(tolvanexa_windows_build target toolchain dir bits)
  set(dll ${dir}/vst/Tolvanexa${bits}.dll)
  set(host ${dir}/tests/vst/tolvanexa_vst_host.exe)
  set(bench ${dir}/bench/win32/vst_block_bench.exe)
  # Always stepped into so a changed source rebuilds; an up-to-date inner build costs one ninja
  # run.
  ExternalProject_Add(${target}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    PREFIX ${dir}-steps
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DTOLVANEXA_WERROR=${TOLVANEXA_WERROR}
      -DTOLVANEXA_WINDOWS=OFF
      -DTOLVANEXA_AU=OFF
      -DTOLVANEXA_TOOLS=OFF
      -DTOLVANEXA_BENCHMARKS=OFF
      -DTOLVANEXA_TESTS=OFF
      -DTOLVANEXA_VST_TEST_HOST=ON
      -DTOLVANEXA_VST_BLOCK_BENCH=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
                  --target Tolvanexa tolvanexa_vst_host vst_block_bench
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${dll} ${host} ${bench}
    INSTALL_COMMAND "")
  set(${target}_DLL ${dll} PARENT_SCOPE)
  set(${target}_HOST ${host} PARENT_SCOPE)
  set(${target}_BENCH ${bench} PARENT_SCOPE)
endfunction()

tolvanexa_windows_build(tolvanexa_windows mingw-i686.cmake ${CMAKE_BINARY_DIR}/windows 32)
tolvanexa_windows_build(tolvanexa_windows64 mingw-x86_64.cmake ${CMAKE_BINARY_DIR}/windows64 64)
# The real-host test in tests/winehost takes the 32-bit DLL.
set(TOLVANEXA_WINDOWS_DLL ${tolvanexa_windows_DLL})

if(NOT TOLVANEXA_TESTS)
  return()
endif()

add_test(NAME vst_exports_windows
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TOLVANEXA_MINGW_OBJDUMP} -DDLL=${tolvanexa_windows_DLL}
          -DFORMAT=pei-i386 -P ${PROJECT_SOURCE_DIR}/tests/vst/CheckWindowsExports.cmake)
add_test(NAME vst_exports_windows64
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TOLVANEXA_MINGW64_OBJDUMP} -DDLL=${tolvanexa_windows64_DLL}
          -DFORMAT=pei-x86-64 -P ${PROJECT_SOURCE_DIR}/tests/vst/CheckWindowsExports.cmake)
add_test(NAME vst_avx_stack_windows64
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TOLVANEXA_MINGW64_OBJDUMP} -DDLL=${tolvanexa_windows64_DLL}
          -P ${PROJECT_SOURCE_DIR}/tests/vst/CheckWindowsAvxStack.cmake)

# Debian's wine runs 32-bit programs; 64-bit ones need its wine64 loader beside it.
find_program(TOLVANEXA_WINE wine)
find_program(TOLVANEXA_WINE64 wine64 PATHS /usr/lib/wine)
find_program(TOLVANEXA_WINEBOOT wineboot)
find_program(TOLVANEXA_WINESERVER wineserver)
if(NOT TOLVANEXA_WINE OR NOT TOLVANEXA_WINE64 OR NOT TOLVANEXA_WINEBOOT
   OR NOT TOLVANEXA_WINESERVER)
  add_test(NAME vst_wine_host
    COMMAND sh -c "echo 'wine not found (scripts/setup.sh installs wine, wine32:i386 and wine64)'; \
exit 77")
  set_tests_properties(vst_wine_host PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

# tolvanexa_wine_tests(<name> <wine> <arch> <prefix> <host> <dll>): a Wine prefix of its own for
# one width, made once by the fixture <name>_prefix (no Mono or Gecko prompts);
# then the host test against the DLL, the host's own loops against the golden digests, and the
# host test again with each loop forced. Sets <name>_ENVIRONMENT to the tests' environment.
function(tolvanexa_wine_tests name wine arch prefix host dll)
  set(environment WINEPREFIX=${prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=d)
  add_test(NAME ${name}_prefix
    COMMAND ${CMAKE_COMMAND} -DWINEBOOT=${TOLVANEXA_WINEBOOT} -DWINESERVER=${TOLVANEXA_WINESERVER}
            -DPREFIX=${prefix} -P ${PROJECT_SOURCE_DIR}/tests/vst/WinePrefix.cmake)
  set_tests_properties(${name}_prefix PROPERTIES
    FIXTURES_SETUP ${name} ENVIRONMENT "${environment};WINEARCH=${arch}" TIMEOUT 300)

  add_test(NAME ${name}_host COMMAND ${wine} ${host} Z:${dll})
  set_tests_properties(${name}_host PROPERTIES
    FIXTURES_REQUIRED ${name} ENVIRONMENT "${environment}" TIMEOUT 300)
  # The Windows build's own loops against the committed golden digests: the DLL is held to them
  # bit for bit above, so its sound is pinned to the same table as the native build's.
  add_test(NAME ${name}_golden COMMAND ${wine} ${host} --golden)
  set_tests_properties(${name}_golden PROPERTIES
    FIXTURES_REQUIRED ${name} ENVIRONMENT "${environment}" TIMEOUT 300)
  # Again with each loop forced: Wine passes the variable on to the DLL's getenv. Built for x86,
  # the DLL holds the same loops as the native build.
  foreach(loop IN LISTS TOLVANEXA_FRAME_LOOPS)
    add_test(NAME ${name}_host.loop=${loop} COMMAND ${wine} ${host} Z:${dll})
    set_tests_properties(${name}_host.loop=${loop} PROPERTIES
      FIXTURES_REQUIRED ${name} ENVIRONMENT "${environment};TOLVANEXA_LOOP=${loop}" TIMEOUT 300)
  endforeach()
  set(${name}_ENVIRONMENT "${environment}" PARENT_SCOPE)
endfunction()

tolvanexa_wine_tests(vst_wine ${TOLVANEXA_WINE} win32 ${CMAKE_BINARY_DIR}/wine-prefix
                     ${tolvanexa_windows_HOST} ${tolvanexa_windows_DLL})
tolvanexa_wine_tests(vst_wine64 ${TOLVANEXA_WINE64} win64 ${CMAKE_BINARY_DIR}/wine64-prefix
                     ${tolvanexa_windows64_HOST} ${tolvanexa_windows64_DLL})

# A session saved with Tolvanexa32.dll in the 32-bit host, opened with Tolvanexa64.dll in the
# 64-bit host: the same chunk and the same rendered bytes.
add_test(NAME vst_wine_session_32_to_64
  COMMAND ${CMAKE_COMMAND} -DWINE32=${TOLVANEXA_WINE} -DWINE64=${TOLVANEXA_WINE64}
          -DHOST32=${tolvanexa_windows_HOST} -DHOST64=${tolvanexa_windows64_HOST}
          -DDLL32=${tolvanexa_windows_DLL} -DDLL64=${tolvanexa_windows64_DLL}
          "-DENV32=${vst_wine_ENVIRONMENT}" "-DENV64=${vst_wine64_ENVIRONMENT}"
          -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/vst/session-32-to-64
          -P ${PROJECT_SOURCE_DIR}/tests/vst/WineSessionAcross.cmake)
set_tests_properties(vst_wine_session_32_to_64 PROPERTIES
  FIXTURES_REQUIRED "vst_wine;vst_wine64" TIMEOUT 300)

# The real-host test runs in a prefix of its own and uses the 32-bit tests' wine programs.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/winehost ${CMAKE_BINARY_DIR}/tests/winehost)
