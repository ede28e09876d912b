# Script mode: builds the bundle a second time in a fresh folder (sharing only Zig's cache of its
# runtime), assembles it and compares the zip, and so every byte of the bundle, with the first.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DINNER_ARGS=a|b|c -DZIG_CACHE=... -DMETADATA_TOOL=...
#         -DVERSION=... -DZIP=zip -DEXPECTED_ZIP=... -DGENERATOR=Ninja -P ReproduceBundle.cmake
string(REPLACE "|" ";" inner_args "${INNER_ARGS}")
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR} ${inner_args}
          -DTOLVANEXA_ZIG_CACHE_DIR=${ZIG_CACHE}
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the second build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build OUTPUT_QUIET
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the second build failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DBINARY=${WORK_DIR}/build/TolvanexaMono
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
