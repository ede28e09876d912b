# Checks that the 64-bit DLL moves 32-byte values to and from its stack with unaligned
# instructions only. 64-bit Windows aligns the stack to 16 bytes, and GCC cannot realign the
# stack pointer there (the unwind tables do not allow it): an aligned 32-byte move addressed from
# the stack or frame pointer would fault in some hosts and not in others, by where their calls
# leave the stack.
# cmake -DOBJDUMP=<x86_64 objdump> -DDLL=<Tolvanexa64.dll> -P CheckWindowsAvxStack.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed (${rc}): ${err}")
endif()
set(aligned_move "v(movap[sd]|movdqa(32|64)?|movnt(dq|p[sd]))[ \t]+")
set(stack_address "\\(%r[sb]p\\)")
set(ymm_to_stack "[^\n]*${aligned_move}[^\n]*%ymm[^\n]*${stack_address}[^\n]*")
set(stack_to_ymm "[^\n]*${aligned_move}[^\n]*${stack_address}[^\n]*%ymm[^\n]*")
string(REGEX MATCHALL "${ymm_to_stack}|${stack_to_ymm}" faults "${out}")
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "aligned 32-byte moves on the stack:\n${faults}")
endif()
