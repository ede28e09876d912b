# Script mode: has Zig build its libc++, libc++abi and compiler-rt for TARGET (as it does for any
# C++ link) and copies the three archives into OUT_DIR. Zig names them on its link line. FLAGS
# (|-separated, may be empty) are the slice's ABI flags, which build-lib takes under clang's names.
#   cmake -DZIG=... -DTARGET=x86_64-macos.11.0 -DCACHE_DIR=... -DOUT_DIR=... [-DFLAGS=...]
#         -P ZigRuntime.cmake
string(REPLACE "|" ";" flags "${FLAGS}")
set(work ${OUT_DIR}/probe)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/probe.c "int tolvanexa_runtime_probe(void) { return 0; }\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ZIG_GLOBAL_CACHE_DIR=${CACHE_DIR} ZIG_LOCAL_CACHE_DIR=${CACHE_DIR}
          ${ZIG} build-lib -target ${TARGET} -O ReleaseFast ${flags} -dynamic ${work}/probe.c -lc++
          --verbose-link -femit-bin=${work}/probe.dylib
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zig could not build its C++ runtime for ${TARGET}:\n${out}${err}")
endif()
foreach(archive libc++.a libc++abi.a libcompiler_rt.a)
  string(REPLACE "+" "\\+" pattern "${archive}")
  string(REGEX MATCH "[^ \n]*/${pattern}( |\n|$)" path "${out}\n${err}")
  string(STRIP "${path}" path)
  if(NOT path OR NOT EXISTS ${path})
    message(FATAL_ERROR "zig's link line names no ${archive}:\n${out}${err}")
  endif()
  file(COPY_FILE ${path} ${OUT_DIR}/${archive} ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE ${work})
