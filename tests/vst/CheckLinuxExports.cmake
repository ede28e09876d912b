# Checks that a Linux module exports exactly the expected names, all at one address: one entry,
# maybe under several names.
# cmake -DNM=<nm> -DMODULE=<module> -DEXPECTED=<names in sorted order, comma-separated>
#       -P CheckLinuxExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
set(addresses "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-fA-F]+) ([A-Za-z]) (.+)$")
    list(APPEND names "${CMAKE_MATCH_3}")
    list(APPEND addresses "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
message(STATUS "exports: ${names}")
string(REPLACE "," ";" expected "${EXPECTED}")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "expected exactly ${expected}, found: ${names}")
endif()
list(REMOVE_DUPLICATES addresses)
list(LENGTH addresses count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the exports lie at several addresses: ${addresses}")
endif()
