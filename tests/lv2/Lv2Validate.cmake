# Validates the bundle's Turtle files against the installed LV2 schemas: clean means no error
# and no warning.
# cmake -DVALIDATE=<lv2_validate> -DBUNDLE=<tolvanexa.lv2 folder> -P Lv2Validate.cmake
file(GLOB ttl "${BUNDLE}/*.ttl")
list(LENGTH ttl count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected manifest.ttl and tolvanexa.ttl in ${BUNDLE}, found: ${ttl}")
endif()
execute_process(COMMAND "${VALIDATE}" ${ttl}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lv2_validate exited with ${rc}")
endif()
if("${out}${err}" MATCHES "(error|warning):")
  message(FATAL_ERROR "lv2_validate reported errors or warnings")
endif()
if(NOT "${out}${err}" MATCHES "Found 0 errors")
  message(FATAL_ERROR "lv2_validate did not report its count")
endif()
