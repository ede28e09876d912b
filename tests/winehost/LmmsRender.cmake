# Renders one sample track in LMMS twice, without and with Tolvanexa32.dll on the track, runs
# tolvanexa-render on the first render with the same settings, and compares.
# cmake -DLMMS=<lmms> -DDLL=<Tolvanexa32.dll> -DSAMPLE=<audio file> -DRENDER=<tolvanexa-render>
#       -DRAND_SHIM=<msvcrt rand module> -DCOMPARE=<tolvanexa_host_render_compare>
#       -DWINESERVER=<wineserver> -DWORK_DIR=<dir> -P LmmsRender.cmake
# (WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES come from the test's environment.)

# Thresh 0.2, Attack 0.5, Release 0.25, Gate 0.3: compressed and gated. LMMS restores the effect
# from its state chunk, four little-endian floats in that order, as it saves it: base64 here.
set(settings --thresh 0.2 --attack 0.5 --release 0.25 --gate 0.3)
set(chunk "zcxMPgAAAD8AAIA+mpmZPg==")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{QT_QPA_PLATFORM} offscreen)
# LMMS writes its settings back into the file it was given: a copy.
configure_file("${CMAKE_CURRENT_LIST_DIR}/lmmsrc.xml" "${WORK_DIR}/lmmsrc.xml" COPYONLY)

set(TRACK_EFFECTS "<fxchain numofeffects=\"0\" enabled=\"0\"/>")
configure_file("${CMAKE_CURRENT_LIST_DIR}/LmmsProject.mmp.in" "${WORK_DIR}/dry.mmp" @ONLY)
# The chain with the effect alone, fully wet.
set(TRACK_EFFECTS "<fxchain numofeffects=\"1\" enabled=\"1\">
            <effect on=\"1\" wet=\"1\" name=\"vsteffect\">
              <vsteffectcontrols chunk=\"${chunk}\"/>
              <key><attribute name=\"file\" value=\"${DLL}\"/></key>
            </effect>
          </fxchain>")
configure_file("${CMAKE_CURRENT_LIST_DIR}/LmmsProject.mmp.in" "${WORK_DIR}/wet.mmp" @ONLY)

# lmms_render(<name>): renders <name>.mmp into <name>.wav as 32-bit float at 44.1 kHz with no
# oversampling; sets <name>_log to LMMS's messages and <name>_aborted. LMMS 1.2 gives its mixer's
# worker threads half a second to stop when it shuts down after a render and aborts when they
# have not ("QThread: Destroyed while thread is still running"), often on a loaded machine. The
# file is complete by then, and the comparison checks its length; what LMMS buffered for its
# standard output is lost.
function(lmms_render name)
  execute_process(
    COMMAND "${LMMS}" --allowroot --config "${WORK_DIR}/lmmsrc.xml"
            render "${WORK_DIR}/${name}.mmp" --output "${WORK_DIR}/${name}.wav"
            --format wav --float --samplerate 44100 --oversampling 1
    TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # Its 32-bit build tries every LADSPA library on the system, the 64-bit ones too.
  string(REGEX REPLACE "[^\n]*Cannot load library[^\n]*\n" "" log "${out}${err}")
  message("--- LMMS, ${name} render (exit ${rc}):\n${log}")
  set(aborted FALSE)
  if(rc STREQUAL "Subprocess aborted" AND log MATCHES "QThread: Destroyed while thread")
    set(aborted TRUE)
  endif()
  if(NOT rc EQUAL 0)
    # An aborted, hung or crashed run can leave the plug-in's server running in our prefix.
    execute_process(COMMAND "${WINESERVER}" -k)
  endif()
  if((NOT rc EQUAL 0 AND NOT aborted) OR NOT EXISTS "${WORK_DIR}/${name}.wav")
    message(FATAL_ERROR "LMMS failed to render ${name}.mmp (${rc})")
  endif()
  set(${name}_log "${log}" PARENT_SCOPE)
  set(${name}_aborted ${aborted} PARENT_SCOPE)
endfunction()

lmms_render(dry)
lmms_render(wet)
# LMMS prints the unique ID its Windows plug-in server reports for the loaded effect. Without
# that message the comparison still tells a render that passed the track through unprocessed.
string(FIND "${wet_log}" "unique ID: qrm4" at)
if(at EQUAL -1 AND NOT wet_aborted)
  message(FATAL_ERROR "LMMS did not load ${DLL} (it takes the 32-bit lmms:i386 and "
                      "lmms-vst-server:i386, which runs Windows plug-ins under Wine)")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${RAND_SHIM}"
          "${RENDER}" --quiet --bits float ${settings} "${WORK_DIR}/dry.wav"
          "${WORK_DIR}/expected.wav"
  TIMEOUT 60 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tolvanexa-render failed (${rc})")
endif()

execute_process(
  COMMAND "${COMPARE}" LMMS "${WORK_DIR}/dry.wav" "${WORK_DIR}/wet.wav" "${WORK_DIR}/expected.wav"
  TIMEOUT 60 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "LMMS's render through Tolvanexa32.dll is not the renderer's (${rc})")
endif()
