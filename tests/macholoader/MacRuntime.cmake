# Script mode: copies Zig's libc++ and libc++abi for the macOS target into OUT_DIR. Zig builds
# them on demand for any C++ link and names them on its verbose link line.
#   cmake -DZIG=... -DTARGET=... -DCACHE_DIR=... -DOUT_DIR=... -P MacRuntime.cmake
set(work ${OUT_DIR}/runtime-probe)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/probe.cpp "int tolvanexaProbe() { return 0; }\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ZIG_GLOBAL_CACHE_DIR=${CACHE_DIR} ZIG_LOCAL_CACHE_DIR=${CACHE_DIR}
          ${ZIG} build-lib -target ${TARGET} -O ReleaseFast -dynamic ${work}/probe.cpp -lc++
          --verbose-link -femit-bin=${work}/probe.dylib
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zig did not build its C++ runtime for ${TARGET}:\n${out}${err}")
endif()
foreach(archive libc++.a libc++abi.a)
  string(REPLACE "+" "\\+" pattern "${archive}")
  string(REGEX MATCH "[^ \n]*/${pattern}" path "${out}\n${err}")
  if(NOT path OR NOT EXISTS ${path})
    message(FATAL_ERROR "zig's link line names no ${archive}:\n${out}${err}")
  endif()
  file(COPY_FILE ${path} ${OUT_DIR}/${archive} ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE ${work})
