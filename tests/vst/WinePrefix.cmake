# Makes a Wine prefix for the Windows host tests once; later runs find it ready and return.
# cmake -DWINEBOOT=<wineboot> -DWINESERVER=<wineserver> -DPREFIX=<dir>
#       [-DWINE=<wine> -DGRAPHICS=<driver>] -P WinePrefix.cmake
# (WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES come from the test's environment.) GRAPHICS
# picks Wine's display driver: "null" lets a program that opens windows run with no X server.
if(NOT EXISTS "${PREFIX}/system.reg" OR NOT EXISTS "${PREFIX}/drive_c/windows/system32")
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${WINEBOOT}" --init RESULT_VARIABLE rc)
  # wineboot returns before the server has written the registry: wait for it to finish.
  execute_process(COMMAND "${WINESERVER}" --wait)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
    file(REMOVE_RECURSE "${PREFIX}")
    message(FATAL_ERROR "wineboot --init failed (${rc}) for ${PREFIX}")
  endif()
endif()

if(NOT DEFINED GRAPHICS)
  return()
endif()
set(graphics_entry "\"Graphics\"=\"${GRAPHICS}\"")
file(STRINGS "${PREFIX}/user.reg" found REGEX "^${graphics_entry}$")
if(found)
  return()
endif()
execute_process(COMMAND "${WINE}" reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics
                        /d "${GRAPHICS}" /f
  RESULT_VARIABLE rc OUTPUT_QUIET)
execute_process(COMMAND "${WINESERVER}" --wait)
file(STRINGS "${PREFIX}/user.reg" found REGEX "^${graphics_entry}$")
if(NOT rc EQUAL 0 OR NOT found)
  message(FATAL_ERROR "could not set Wine's display driver to ${GRAPHICS} in ${PREFIX} (${rc})")
endif()
