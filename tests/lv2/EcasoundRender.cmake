# Renders the renderer's demo signal through the LV2 bundle in ecasound, a real LV2 host, and
# compares its output with tolvanexa-render's on the same audio: bit for bit, since ecasound
# reads and writes 32-bit float files unchanged.
# cmake -DECASOUND=<ecasound> -DBUNDLE_DIR=<folder holding tolvanexa.lv2> -DRENDER=<renderer>
#       -DRAND_SHIM=<DroppedInstanceDraws module> -DCOMPARE=<tolvanexa_host_render_compare>
#       -DWORK_DIR=<dir> -P EcasoundRender.cmake

# Thresh 0.2, Attack 0.5, Release 0.25, Gate 0.3: compressed and gated. ecasound sets control
# ports in index order; Thresh, Attack, Release and Gate are the first four.
set(settings --thresh 0.2 --attack 0.5 --release 0.25 --gate 0.3)
set(values 0.2,0.5,0.25,0.3)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{LV2_PATH} "${BUNDLE_DIR}")

function(run what)
  execute_process(COMMAND ${ARGN} TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  message("--- ${what} (exit ${rc}):\n${out}${err}")
  if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "ERROR")
    message(FATAL_ERROR "${what} failed")
  endif()
endfunction()

run("the demo signal" "${RENDER}" --demo-input "${WORK_DIR}/demo.wav")
# What ecasound feeds the plug-in: the demo signal read by ecasound, as 32-bit floats.
set(format -f:f32_le,2,44100)
run("ecasound, dry" "${ECASOUND}" -q ${format} -i "${WORK_DIR}/demo.wav" -o "${WORK_DIR}/dry.wav")
# Runs of 300 frames, not the default 1024, which the bit-identity tests' sizes lack.
run("ecasound, through the plug-in" "${ECASOUND}" -q -b:300 ${format} -i "${WORK_DIR}/dry.wav"
  -o "${WORK_DIR}/wet.wav" -elv2:urn:corvantide:tolvanexa,${values})
run("tolvanexa-render" "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${RAND_SHIM}" "${RENDER}" --quiet
  --bits float ${settings} "${WORK_DIR}/dry.wav" "${WORK_DIR}/expected.wav")
run("the comparison" "${COMPARE}" ecasound "${WORK_DIR}/dry.wav" "${WORK_DIR}/wet.wav"
  "${WORK_DIR}/expected.wav")
