# Ardour 7 loads the bundle headless: ardour7-lua runs ArdourLoad.lua with HOME in the build
# tree and LV2_PATH naming the folder that holds the bundle alone, and its report is checked.
# cmake -DARDOUR_LUA=<ardour7-lua> -DBUNDLE_DIR=<folder> -DWORK_DIR=<dir> -P ArdourLoad.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{LV2_PATH} "${BUNDLE_DIR}")
execute_process(
  COMMAND "${ARDOUR_LUA}" "${CMAKE_CURRENT_LIST_DIR}/ArdourLoad.lua" "${WORK_DIR}/session"
  TIMEOUT 90 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "Error:")
  message(FATAL_ERROR "ardour7-lua failed (${rc})")
endif()
set(expected "plugin: urn:corvantide:tolvanexa | Tolvanexa | corvantide")
set(index 0)
foreach(name Thresh Attack Release Gate Gain "In L" "In R" "Out L" "Out R")
  list(APPEND expected "port ${index}: ${name}")
  math(EXPR index "${index} + 1")
endforeach()
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Ardour did not report: ${line}")
  endif()
endforeach()
