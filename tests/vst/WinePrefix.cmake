# Makes the Wine prefix for the Windows host test once; later runs find it ready and return.
# cmake -DWINEBOOT=<wineboot> -DWINESERVER=<wineserver> -DPREFIX=<dir> -P WinePrefix.cmake
# (WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES come from the test's environment.)
if(EXISTS "${PREFIX}/system.reg" AND EXISTS "${PREFIX}/drive_c/windows/system32")
  return()
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${WINEBOOT}" --init RESULT_VARIABLE rc)
# wineboot returns before the server has written the registry: wait for it to finish.
execute_process(COMMAND "${WINESERVER}" --wait)
if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  file(REMOVE_RECURSE "${PREFIX}")
  message(FATAL_ERROR "wineboot --init failed (${rc}) for ${PREFIX}")
endif()
