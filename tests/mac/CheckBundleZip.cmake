# Script mode: the installable zip lists the bundle's files and the notes, sorted, with fixed
# modes and dates, and holds the very bytes of the built bundle.
#   cmake -DUNZIP=unzip -DZIP_FILE=... -DOUT_DIR=build/mac -DWORK_DIR=... -P CheckBundleZip.cmake
execute_process(COMMAND ${UNZIP} -Z ${ZIP_FILE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unzip -Z failed on ${ZIP_FILE}")
endif()
string(REGEX MATCHALL "\n-[^\n]+" entries "${listing}")
set(bundle TolvanexaMono.component/Contents)
set(expected
  "-rw-r--r-- INSTALL.txt"
  "-rw-r--r-- ${bundle}/Info.plist"
  "-rwxr-xr-x ${bundle}/MacOS/TolvanexaMono"
  "-rw-r--r-- ${bundle}/PkgInfo"
  "-rw-r--r-- ${bundle}/Resources/TolvanexaMono.rsrc")
set(actual "")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES " 00-Jan-01 00:00 ")
    message(FATAL_ERROR "entry not dated 2000-01-01 00:00:${entry}")
  endif()
  string(REGEX REPLACE "\n([-rwx]+) .* ([^ ]+)$" "\\1 \\2" entry "${entry}")
  list(APPEND actual "${entry}")
endforeach()
if(NOT actual STREQUAL expected)
  string(REPLACE ";" "\n  " actual_lines "${actual}")
  message(FATAL_ERROR "zip entries:\n  ${actual_lines}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${UNZIP} -q ${ZIP_FILE} -d ${WORK_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unzip failed on ${ZIP_FILE}")
endif()
foreach(entry IN LISTS expected)
  string(REGEX REPLACE "^[^ ]+ " "" path "${entry}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${path} ${OUT_DIR}/${path}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${path} in the zip differs from the built one")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
