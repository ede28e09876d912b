# Cross-builds Tolvanexa32.dll, the Windows VST test host and the block bench (run by
# bench/run-win32.sh, never by the tests) from this same source tree with MinGW-w64 into
# ${CMAKE_BINARY_DIR}/windows, then tests the first two: the DLL's export and import
# tables, and the host program against the DLL under Wine.
include(ExternalProject)

find_program(TOLVANEXA_MINGW_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
find_program(TOLVANEXA_MINGW_OBJDUMP i686-w64-mingw32-objdump)
if(NOT TOLVANEXA_MINGW_CXX OR NOT TOLVANEXA_MINGW_OBJDUMP)
  message(FATAL_ERROR "TOLVANEXA_WINDOWS needs MinGW-w64 for i686 (g++-mingw-w64-i686, installed "
                      "by scripts/setup.sh), or configure with -DTOLVANEXA_WINDOWS=OFF")
endif()

set(TOLVANEXA_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(TOLVANEXA_WINDOWS_DLL ${TOLVANEXA_WINDOWS_DIR}/vst/Tolvanexa32.dll)
set(TOLVANEXA_WINDOWS_HOST ${TOLVANEXA_WINDOWS_DIR}/tests/vst/tolvanexa_vst_host.exe)
set(TOLVANEXA_WINDOWS_BENCH ${TOLVANEXA_WINDOWS_DIR}/bench/win32/vst_block_bench.exe)

# Always stepped into so a changed source rebuilds; an up-to-date inner build costs one ninja run.
ExternalProject_Add(tolvanexa_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TOLVANEXA_WINDOWS_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/windows-steps
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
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
  BUILD_BYPRODUCTS ${TOLVANEXA_WINDOWS_DLL} ${TOLVANEXA_WINDOWS_HOST} ${TOLVANEXA_WINDOWS_BENCH}
  INSTALL_COMMAND "")

if(NOT TOLVANEXA_TESTS)
  return()
endif()

add_test(NAME vst_exports_windows
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TOLVANEXA_MINGW_OBJDUMP} -DDLL=${TOLVANEXA_WINDOWS_DLL}
          -P ${PROJECT_SOURCE_DIR}/tests/vst/CheckWindowsExports.cmake)

find_program(TOLVANEXA_WINE wine)
find_program(TOLVANEXA_WINEBOOT wineboot)
find_program(TOLVANEXA_WINESERVER wineserver)
if(NOT TOLVANEXA_WINE OR NOT TOLVANEXA_WINEBOOT OR NOT TOLVANEXA_WINESERVER)
  add_test(NAME vst_wine_host
    COMMAND sh -c "echo 'wine not found (scripts/setup.sh installs wine and wine32:i386)'; exit 77")
  set_tests_properties(vst_wine_host PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

# A prefix of our own under the build folder, made once by a fixture; no Mono or Gecko prompts.
set(TOLVANEXA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(wine_environment
  WINEPREFIX=${TOLVANEXA_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=d)
add_test(NAME vst_wine_prefix
  COMMAND ${CMAKE_COMMAND} -DWINEBOOT=${TOLVANEXA_WINEBOOT} -DWINESERVER=${TOLVANEXA_WINESERVER}
          -DPREFIX=${TOLVANEXA_WINE_PREFIX} -P ${PROJECT_SOURCE_DIR}/tests/vst/WinePrefix.cmake)
set_tests_properties(vst_wine_prefix PROPERTIES
  FIXTURES_SETUP vst_wine ENVIRONMENT "${wine_environment}" TIMEOUT 300)

add_test(NAME vst_wine_host COMMAND ${TOLVANEXA_WINE} ${TOLVANEXA_WINDOWS_HOST} Z:${TOLVANEXA_WINDOWS_DLL})
set_tests_properties(vst_wine_host PROPERTIES
  FIXTURES_REQUIRED vst_wine ENVIRONMENT "${wine_environment}" TIMEOUT 300)
# The Windows build's own loops against the committed golden digests: the DLL is held to them bit
# for bit above, so its sound is pinned to the same table as the native build's.
add_test(NAME vst_wine_golden COMMAND ${TOLVANEXA_WINE} ${TOLVANEXA_WINDOWS_HOST} --golden)
set_tests_properties(vst_wine_golden PROPERTIES
  FIXTURES_REQUIRED vst_wine ENVIRONMENT "${wine_environment}" TIMEOUT 300)
# Again with each loop forced: Wine passes the variable on to the DLL's getenv. Built for x86, the
# DLL holds the same loops as the native build.
foreach(loop IN LISTS TOLVANEXA_FRAME_LOOPS)
  add_test(NAME vst_wine_host.loop=${loop}
    COMMAND ${TOLVANEXA_WINE} ${TOLVANEXA_WINDOWS_HOST} Z:${TOLVANEXA_WINDOWS_DLL})
  set_tests_properties(vst_wine_host.loop=${loop} PROPERTIES
    FIXTURES_REQUIRED vst_wine ENVIRONMENT "${wine_environment};TOLVANEXA_LOOP=${loop}" TIMEOUT 300)
endforeach()

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/winehost ${CMAKE_BINARY_DIR}/tests/winehost)
