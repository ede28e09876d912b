# Script mode: the structure of one slice (ARCH: x86_64 or arm64) of the macOS bundle's
# executable, read with the LLVM tools. The arm64 slice's signature is read by
# CodeSignatureTest.cpp.
#   cmake -DOBJDUMP=llvm-objdump-16 -DNM=llvm-nm-16 -DSTRINGS=llvm-strings-16 -DBINARY=...
#         -DARCH=arm64 -DIMPORTS=BundleImports.arm64.txt -DSTAND_IN=libMacFrameworks.so
#         -DFORBIDDEN_PATHS=a|b [-DLINK_MAP=TolvanexaMono.map] -P CheckBundleBinary.cmake
# LINK_MAP, the arm64 link's map, names the functions the frame check finds.
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(ARCH STREQUAL "x86_64")
  set(cpu_name X86_64)
  set(signature_commands "")
  set(fused_multiply_add "\t(vfn?m(add|sub)[0-9]+[sp][sd])\t")
elseif(ARCH STREQUAL "arm64")
  set(cpu_name ARM64)
  set(signature_commands LC_CODE_SIGNATURE)
  set(fused_multiply_add "\t(fn?m(add|sub)|fml[as])\t")
else()
  message(FATAL_ERROR "ARCH must be x86_64 or arm64, not ${ARCH}")
endif()

# Mach header: a 64-bit bundle of the slice's processor.
run(headers ${OBJDUMP} --macho --arch=${ARCH} --private-headers ${BINARY})
if(NOT headers MATCHES "MH_MAGIC_64 +${cpu_name} +ALL +0x00 +BUNDLE ")
  fail("not an ${ARCH} MH_BUNDLE")
endif()

# Load commands, each with its count: segments __TEXT, __DATA_CONST, __DATA, __LINKEDIT;
# libSystem and three frameworks; the arm64 slice's signature; no entry point, no dylib id, no
# rpath.
string(REGEX MATCHALL "\n +cmd LC_[A-Z_0-9]+" commands "${headers}")
list(TRANSFORM commands REPLACE "\n +cmd " "")
list(SORT commands)
set(expected_commands LC_BUILD_VERSION ${signature_commands} LC_DATA_IN_CODE LC_DYLD_INFO_ONLY
  LC_DYSYMTAB LC_FUNCTION_STARTS LC_LOAD_DYLIB LC_LOAD_DYLIB LC_LOAD_DYLIB LC_LOAD_DYLIB
  LC_SEGMENT_64 LC_SEGMENT_64 LC_SEGMENT_64 LC_SEGMENT_64 LC_SYMTAB LC_UUID)
if(NOT commands STREQUAL expected_commands)
  fail("load commands: ${commands}; expected ${expected_commands}")
endif()
string(REGEX MATCHALL "\n +cmd LC_SEGMENT_64\n[^\n]*\n +segname [_A-Z]+" segments "${headers}")
list(TRANSFORM segments REPLACE ".*segname " "")
if(NOT segments STREQUAL "__TEXT;__DATA_CONST;__DATA;__LINKEDIT")
  fail("segments: ${segments}")
endif()
if(NOT headers MATCHES "cmd LC_BUILD_VERSION\n[^\n]*\n +platform macos\n +sdk 11.0\n +minos 11.0\n")
  fail("LC_BUILD_VERSION is not macos, minos 11.0")
endif()
string(REGEX MATCHALL "name [^ ]+ \\(offset" dylibs "${headers}")
list(TRANSFORM dylibs REPLACE "name ([^ ]+) \\(offset" "\\1")
set(expected_dylibs /usr/lib/libSystem.B.dylib)
foreach(framework CoreFoundation CoreServices AudioToolbox)
  list(APPEND expected_dylibs
       /System/Library/Frameworks/${framework}.framework/Versions/A/${framework})
endforeach()
if(NOT dylibs STREQUAL expected_dylibs)
  fail("linked libraries: ${dylibs}")
endif()
# Thread-local variables would need the loader's descriptors and thunks: none in the bundle.
if(headers MATCHES "sectname __thread_")
  fail("thread-local sections present")
endif()

# Exports: the two entries and nothing else.
run(trie ${OBJDUMP} --macho --arch=${ARCH} --exports-trie ${BINARY})
string(REGEX MATCHALL "0x[0-9A-F]+ +[^ \n]+" exports "${trie}")
list(TRANSFORM exports REPLACE "0x[0-9A-F]+ +" "")
list(SORT exports)
if(NOT exports STREQUAL "_TolvanexaMonoEntry;_TolvanexaMonoFactory")
  fail("exports: ${exports}")
endif()

# Imports: exactly the table, library by library.
run(undefined ${NM} -m -u --arch=${ARCH} ${BINARY})
string(REGEX MATCHALL "external [^ ]+ \\(from [^)]+\\)" imports "${undefined}")
list(TRANSFORM imports REPLACE "external ([^ ]+) \\(from ([^)]+)\\)" "\\2 \\1")
list(SORT imports)
file(STRINGS ${IMPORTS} expected_imports REGEX "^[^#]")
list(SORT expected_imports)
set(unexpected ${imports})
list(REMOVE_ITEM unexpected ${expected_imports})
set(missing ${expected_imports})
list(REMOVE_ITEM missing ${imports})
if(unexpected OR missing)
  fail("imports not in ${IMPORTS}: ${unexpected}; listed but not imported: ${missing}")
endif()

# The stand-in library, to which a loader resolves the framework imports, defines each of them
# under its name without the leading underscore.
run(stand_in ${NM} -D --defined-only ${STAND_IN})
foreach(import IN LISTS imports)
  if(import MATCHES "^libSystem ")
    continue()
  endif()
  string(REGEX REPLACE "^[^ ]+ _" "" name "${import}")
  if(NOT stand_in MATCHES " ${name}\n")
    fail("the stand-in frameworks do not define ${name}")
  endif()
endforeach()

# Unwinding: every frame description in __eh_frame covers code inside __text (ld64.lld-14 wrote
# most of them pointing outside it, where no unwinder finds them).
run(sections ${OBJDUMP} --macho --arch=${ARCH} --section-headers ${BINARY})
if(NOT sections MATCHES "\n +[0-9]+ __text +([0-9a-f]+) ([0-9a-f]+) TEXT")
  fail("no __text section")
endif()
math(EXPR text_begin "0x${CMAKE_MATCH_2}")
math(EXPR text_end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_1}")
run(frames ${OBJDUMP} --macho --arch=${ARCH} --dwarf=frames ${BINARY})
string(REGEX MATCHALL " FDE cie=[0-9a-f]+ pc=[0-9a-f]+\\.\\.\\.[0-9a-f]+" ranges "${frames}")
if(NOT ranges)
  fail("no frame descriptions in __eh_frame")
endif()
foreach(range IN LISTS ranges)
  string(REGEX REPLACE ".* pc=([0-9a-f]+)\\.\\.\\.([0-9a-f]+)" "0x\\1;0x\\2" bounds "${range}")
  list(GET bounds 0 begin)
  list(GET bounds 1 end)
  math(EXPR begin "${begin}")
  math(EXPR end "${end}")
  if(begin LESS text_begin OR end GREATER text_end OR NOT begin LESS end)
    fail("a frame description outside __text:${range}")
  endif()
endforeach()

# The written arithmetic fixes the output bits: no multiply and add fused into one rounding, in
# our code or in the runtime linked in (the inner build compiles with -ffp-contract=off).
run(code ${OBJDUMP} --macho --arch=${ARCH} -d --no-show-raw-insn ${BINARY})
string(REGEX MATCHALL "${fused_multiply_add}" fused "${code}")
if(fused)
  list(TRANSFORM fused STRIP)
  list(REMOVE_DUPLICATES fused)
  fail("fused multiply-add instructions: ${fused}")
endif()

# Apple's arm64 ABI: x29 always addresses a valid frame record, which backtraces, crash reports
# and profilers follow. A function that saves x29 and x30 must point x29 at them at once; built
# without frame pointers, every one saves the pair and leaves x29 to its caller. Three functions
# of Zig's libc++abi do that even so: clang declares them itself (for its terminate handler and
# for dynamic_cast) before the file defines them, and the definitions keep that declaration's
# attributes, which lack the frame pointer's. They are left out of the chain (as Apple allows)
# but keep it valid, since x29 is reserved on Darwin.
if(ARCH STREQUAL "arm64")
  set(runtime_without_records ___cxa_begin_catch __ZSt9terminatev ___dynamic_cast)
  # Each record's store and the instruction after it (a ';' starts an objdump comment).
  string(REGEX MATCHALL "\n *[0-9a-f]+:\tstp\tx29, x30, [^\n]*\n[^\n;]*" records "${code}")
  if(NOT records)
    fail("no function saves a frame record")
  endif()
  set(unlinked "")  # addresses of the stores that x29 does not follow, ascending
  foreach(record IN LISTS records)
    if(NOT record MATCHES "\t(mov\tx29, sp|add\tx29, sp, #0x[0-9a-f]+) *$")
      string(REGEX MATCH "^\n *([0-9a-f]+):" address "${record}")
      math(EXPR address "0x${CMAKE_MATCH_1}")
      list(APPEND unlinked ${address})
    endif()
  endforeach()
  # The function of each such store: the last symbol of the link map at or below it.
  set(functions "")
  if(unlinked)
    file(STRINGS ${LINK_MAP} symbols REGEX "^0x[0-9A-F]+\t0x[0-9A-F]+\t\\[ *[0-9]+\\] ")
    set(previous "(no symbol)")
    foreach(symbol IN LISTS symbols)
      if(NOT unlinked)
        break()
      endif()
      if(NOT symbol MATCHES "^0x([0-9A-F]+)\t0x[0-9A-F]+\t\\[ *[0-9]+\\] ([^ ]+)$")
        continue()
      endif()
      math(EXPR start "0x${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      list(GET unlinked 0 next)
      while(unlinked AND next LESS start)
        list(APPEND functions "${previous}")
        list(POP_FRONT unlinked)
        if(unlinked)
          list(GET unlinked 0 next)
        endif()
      endwhile()
      set(previous "${name}")
    endforeach()
    foreach(address IN LISTS unlinked)
      list(APPEND functions "${previous}")
    endforeach()
  endif()
  if(functions)
    list(REMOVE_ITEM functions ${runtime_without_records})
  endif()
  list(LENGTH functions count)
  if(count GREATER 0)
    list(SUBLIST functions 0 8 shown)
    fail("${count} functions save x29 and x30 without setting x29 (no frame pointers?): ${shown}")
  endif()
endif()

# No path of the build machine in the bytes.
run(text ${STRINGS} ${BINARY})
string(REPLACE "|" ";" forbidden_paths "${FORBIDDEN_PATHS}")
foreach(path IN LISTS forbidden_paths)
  string(FIND "${text}" "${path}" at)
  if(NOT at EQUAL -1)
    fail("the binary holds the build path ${path}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${BINARY}:\n${failures}")
endif()
