// What the private unwinder needs to know of a loaded Mach-O image: where its code is and
// where its unwind tables are. Shared by the loader and the unwinder library.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct MachOUnwindImage {
    uintptr_t base;       // the mapped mach header
    uintptr_t codeStart;  // the executable segment's range
    uintptr_t codeEnd;
    uintptr_t ehFrame;  // __eh_frame, or 0
    size_t ehFrameSize;
    uintptr_t unwindInfo;  // __unwind_info, or 0
    size_t unwindInfoSize;
};

// Exported by the unwinder library, looked up by the loader with dlsym.
typedef int (*MachOUnwindAddImageFunction)(const struct MachOUnwindImage* image);
typedef void (*MachOUnwindRemoveImageFunction)(uintptr_t base);
#define MACHO_UNWIND_ADD_IMAGE "MachOUnwindAddImage"
#define MACHO_UNWIND_REMOVE_IMAGE "MachOUnwindRemoveImage"
