# Script mode: builds each slice a second time in a fresh folder (sharing only Zig's cache of its
# runtime with the first build), assembles the bundle and compares the zip, and so every byte of
# the bundle, with the first.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DARCHS=x86_64|arm64 -DINNER_ARGS=a|b|c
#         -DZIG_CACHES=x86_64-cache|arm64-cache -DLIPO=... -DMETADATA_TOOL=... -DVERSION=...
#         -DZIP=zip -DEXPECTED_ZIP=... -DGENERATOR=Ninja -P ReproduceBundle.cmake
string(REPLACE "|" ";" archs "${ARCHS}")
string(REPLACE "|" ";" inner_args "${INNER_ARGS}")
string(REPLACE "|" ";" zig_caches "${ZIG_CACHES}")
file(REMOVE_RECURSE ${WORK_DIR})
set(slices "")
foreach(arch zig_cache IN ZIP_LISTS archs zig_caches)
  set(build ${WORK_DIR}/build-${arch})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/zig-macos-${arch}.cmake ${inner_args}
            -DTOLVANEXA_ZIG_CACHE_DIR=${zig_cache}
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the second ${arch} build failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the second ${arch} build failed")
  endif()
  list(APPEND slices ${build}/TolvanexaMono)
endforeach()
string(REPLACE ";" "|" slices_arg "${slices}")
execute_process(
  COMMAND ${CMAKE_COMMAND} "-DSLICES=${slices_arg}" -DLIPO=${LIPO}
          -DMETADATA_TOOL=${METADATA_TOOL} -DVERSION=${VERSION} -DZIP=${ZIP}
          -DOUT_DIR=${WORK_DIR}/out -P ${SOURCE_DIR}/cmake/macos/AssembleBundle.cmake
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "assembling the second bundle failed")
endif()
get_filename_component(zip_name ${EXPECTED_ZIP} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/out/${zip_name}
                        ${EXPECTED_ZIP}
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "two builds differ: ${WORK_DIR}/out/${zip_name} and ${EXPECTED_ZIP}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
