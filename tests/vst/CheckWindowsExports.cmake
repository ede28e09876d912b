# Checks a Windows DLL's tables: an image of the given format (pei-i386 for Tolvanexa32.dll,
# pei-x86-64 for Tolvanexa64.dll) exporting exactly VSTPluginMain and main at one address, and
# importing system DLLs only (no MinGW runtime such as libgcc_s, libstdc++ or libwinpthread).
# cmake -DOBJDUMP=<its objdump> -DDLL=<dll> -DFORMAT=<format> -P CheckWindowsExports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "file format ${FORMAT}\n")
  message(FATAL_ERROR "${DLL} is not a ${FORMAT} image")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
message(STATUS "imports: ${imports}")
foreach(dll IN LISTS imports)
  if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll)\\.dll$")
    message(FATAL_ERROR "imports a DLL that is not part of Windows: ${dll}")
  endif()
endforeach()

# The name table lists "[   n] name"; the address table "[   n] +base[   m] rva Export RVA".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names_block "${out}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${names_block}")
list(TRANSFORM names REPLACE "^\\[ *[0-9]+\\] " "")
list(SORT names)
message(STATUS "exports: ${names}")
if(NOT names STREQUAL "VSTPluginMain;main")
  message(FATAL_ERROR "expected exactly VSTPluginMain and main, found: ${names}")
endif()
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ Export RVA" addresses "${out}")
list(TRANSFORM addresses REPLACE "^\\+base\\[ *[0-9]+\\] +([0-9a-fA-F]+) Export RVA$" "\\1")
list(REMOVE_DUPLICATES addresses)
list(LENGTH addresses count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the two exports are not one function: ${addresses}")
endif()
