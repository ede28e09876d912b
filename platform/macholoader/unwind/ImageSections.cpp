// The images the unwinder knows, and the hook through which libunwind finds their tables.
#include <pthread.h>

#include "AddressSpace.hpp"
#include "MachOUnwindImage.h"

namespace {

constexpr int kMaxImages = 64;
// Entries 0 to gImageCount - 1 are in use, without gaps and in no promised order.
MachOUnwindImage gImages[kMaxImages];
int gImageCount = 0;
// Read while unwinding (any thread), written while images load and unload.
pthread_rwlock_t gLock = PTHREAD_RWLOCK_INITIALIZER;

}  // namespace

extern "C" __attribute__((visibility("default"))) int MachOUnwindAddImage(
    const MachOUnwindImage* image) {
    pthread_rwlock_wrlock(&gLock);
    // A full table refuses the image and the caller gets 0. Otherwise the record is copied, so the
    // caller's own need not outlive the call.
    const bool room = gImageCount < kMaxImages;
    if (room)
        gImages[gImageCount++] = *image;
    pthread_rwlock_unlock(&gLock);
    return room ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void MachOUnwindRemoveImage(uintptr_t base) {
    pthread_rwlock_wrlock(&gLock);
    for (int i = 0; i < gImageCount; ++i)
        if (gImages[i].base == base) {
            // The last entry fills the hole: removing index 1 of 4 moves entry 3 there and leaves
            // 3. Searches may therefore not rely on load order.
            gImages[i] = gImages[--gImageCount];
            break;
        }
    pthread_rwlock_unlock(&gLock);
}

namespace libunwind {

bool MachOFindUnwindSections(uintptr_t pc, UnwindInfoSections& info) {
    bool found = false;
    pthread_rwlock_rdlock(&gLock);
    for (int i = 0; i < gImageCount && !found; ++i) {
        const MachOUnwindImage& image = gImages[i];
        if (pc < image.codeStart || pc >= image.codeEnd)
            continue;
        info.dso_base = image.base;
        // Counted from the header, not from codeStart, so that dso_base plus this length ends
        // exactly at codeEnd.
        info.text_segment_length = image.codeEnd - image.base;
        info.dwarf_section = image.ehFrame;
        info.dwarf_section_length = image.ehFrameSize;
        // No index of the DWARF table is offered; zero marks it as absent.
        info.dwarf_index_section = 0;
        info.dwarf_index_section_length = 0;
        info.compact_unwind_section = image.unwindInfo;
        info.compact_unwind_section_length = image.unwindInfoSize;
        found = true;
    }
    pthread_rwlock_unlock(&gLock);
    return found;
}

}  // namespace libunwind
