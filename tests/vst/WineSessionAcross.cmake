# Saves a session with Tolvanexa32.dll in the 32-bit Windows test host and opens it with
# Tolvanexa64.dll in the 64-bit one, each under Wine in its own prefix: the 64-bit effect must
# take the 32-bit effect's chunk back as it is and render the same bytes.
# cmake -DWINE32=<wine> -DWINE64=<wine64> -DHOST32=<32-bit host> -DHOST64=<64-bit host>
#       -DDLL32=<Tolvanexa32.dll> -DDLL64=<Tolvanexa64.dll> -DENV32=<environment list>
#       -DENV64=<environment list> -DWORK_DIR=<dir> -P WineSessionAcross.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run_host wine environment host mode dll render)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            ${wine} ${host} ${mode} Z:${dll} Z:${WORK_DIR}/session.chunk Z:${WORK_DIR}/${render}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "${mode} with ${dll}: ${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${mode} with ${dll} failed (${rc})")
  endif()
endfunction()

run_host(${WINE32} "${ENV32}" ${HOST32} --save-session ${DLL32} render32.raw)
run_host(${WINE64} "${ENV64}" ${HOST64} --open-session ${DLL64} render64.raw)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/render32.raw
                        ${WORK_DIR}/render64.raw RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "Tolvanexa64.dll renders the session saved with Tolvanexa32.dll otherwise: "
                      "compare ${WORK_DIR}/render32.raw and render64.raw")
endif()
