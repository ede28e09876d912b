# Script mode: lays out OUT_DIR/TolvanexaMono.component, its executable the linked SLICES joined
# into one fat file by LIPO (llvm-lipo-16), beside the files METADATA_TOOL writes, then zips it
# with the installation notes. Fixed modes and dates, sorted entries and no extra fields
# (zip -X) make the zip depend on the bundle's bytes alone.
#   cmake -DSLICES=x86_64-slice|arm64-slice -DLIPO=... -DMETADATA_TOOL=... -DVERSION=1.0.0
#         -DZIP=... -DOUT_DIR=... -P AssembleBundle.cmake
set(bundle_name TolvanexaMono.component)
set(bundle ${OUT_DIR}/${bundle_name})
set(notes ${OUT_DIR}/INSTALL.txt)
set(archive ${OUT_DIR}/TolvanexaMono-${VERSION}-macos-universal.zip)
string(REPLACE "|" ";" slices "${SLICES}")

file(REMOVE_RECURSE ${bundle})
file(REMOVE ${archive} ${notes})
file(MAKE_DIRECTORY ${bundle}/Contents/MacOS ${bundle}/Contents/Resources)
# lipo lays the slices out by their architecture, whatever the order given, and copies each
# byte for byte: the arm64 slice's signature stays valid.
execute_process(COMMAND ${LIPO} -create ${slices} -output ${bundle}/Contents/MacOS/TolvanexaMono
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "joining the slices failed")
endif()
execute_process(COMMAND ${METADATA_TOOL} ${VERSION} ${bundle} ${notes}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing the bundle's metadata failed")
endif()

set(entries
  INSTALL.txt
  ${bundle_name}/Contents/Info.plist
  ${bundle_name}/Contents/MacOS/TolvanexaMono
  ${bundle_name}/Contents/PkgInfo
  ${bundle_name}/Contents/Resources/TolvanexaMono.rsrc)
list(SORT entries)
foreach(entry IN LISTS entries)
  if(entry MATCHES "/MacOS/")
    file(CHMOD ${OUT_DIR}/${entry} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${OUT_DIR}/${entry} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
execute_process(COMMAND touch -d 2000-01-01T00:00:00Z ${entries} WORKING_DIRECTORY ${OUT_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "touch failed")
endif()

# zip reads the names from standard input, in the order given; without directory entries.
string(REPLACE ";" "\n" entry_lines "${entries}")
file(WRITE ${OUT_DIR}/zip-entries.txt "${entry_lines}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -@ ${archive}
                WORKING_DIRECTORY ${OUT_DIR} INPUT_FILE ${OUT_DIR}/zip-entries.txt
                RESULT_VARIABLE status)
file(REMOVE ${OUT_DIR}/zip-entries.txt)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip failed")
endif()
