#include "macholoader/MachOImage.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "BundleFile.h"
#include "ExportTrie.h"
#include "Fixups.h"
#include "MachOFile.h"
#include "MachOFormat.h"
#include "MachOUnwindImage.h"
#include "SystemLibrary.h"
#include "TrapStubs.h"

namespace macholoader {

namespace {

// This system's pages, which mapping and protection go by; arm64 images align their segments to
// 16 KiB, x86_64 ones to 4 KiB.
uint64_t systemPageSize() {
    static const uint64_t size = uint64_t(sysconf(_SC_PAGESIZE));
    return size;
}

uint64_t roundUpToPage(uint64_t n) {
    const uint64_t page = systemPageSize();
    return (n + page - 1) / page * page;
}

// The private unwinder, loaded once for the life of the process (images registered with it
// come and go).
struct Unwinder {
    MachOUnwindAddImageFunction add = nullptr;
    MachOUnwindRemoveImageFunction remove = nullptr;
    void* library = nullptr;
    // Empty means both functions are usable; callers test this before touching add, remove or
    // library.
    std::string error;
};

// The static is initialised once, on first use, even with several threads calling. A failure is
// kept as well, so later calls report the same error without another attempt.
const Unwinder& unwinder() {
    static const Unwinder instance = [] {
        Unwinder u;
        // RTLD_LOCAL keeps the library's symbols out of global lookup; resolve() hands its
        // _Unwind_ functions to images explicitly.
        u.library = dlopen(TOLVANEXA_MACHO_UNWIND_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!u.library) {
            const char* text = dlerror();
            u.error = std::string("cannot load the unwinder: ") + (text ? text : "?");
            return u;
        }
        u.add =
            reinterpret_cast<MachOUnwindAddImageFunction>(dlsym(u.library, MACHO_UNWIND_ADD_IMAGE));
        u.remove = reinterpret_cast<MachOUnwindRemoveImageFunction>(
            dlsym(u.library, MACHO_UNWIND_REMOVE_IMAGE));
        if (!u.add || !u.remove)
            u.error = "the unwinder library lacks its image registration";
        return u;
    }();
    return instance;
}

enum class LibraryKind { System, Framework, Other };

// The result decides where resolve() searches. A path such as
// /System/Library/Frameworks/X.framework/X is Framework, while /usr/lib/libobjc.A.dylib is Other,
// whose imports can come only from the caller's resolveImport hook.
LibraryKind classify(std::string_view installName) {
    if (installName == "/usr/lib/libSystem.B.dylib" ||
        installName.rfind("/usr/lib/system/", 0) == 0)
        return LibraryKind::System;
    if (installName.find(".framework/") != std::string_view::npos)
        return LibraryKind::Framework;
    return LibraryKind::Other;
}

using ExitHandler = std::pair<void (*)(void*), void*>;

}  // namespace

// State stays at one heap address while its unique_ptr moves, which gImages relies on as it holds
// raw pointers. The bytes in fileBytes must live as long as file, whose readers point into them.
struct Image::State {
    std::vector<uint8_t> fileBytes;
    MachOFile file;
    void* mapping = nullptr;
    size_t mappingSize = 0;
    // Unsigned arithmetic wraps, so this works even when the mapping lies below the file's
    // address. With vmStart 0x1000 and a mapping at 0x7f0000000000 the slide is 0x7efffffff000,
    // and At(0x3000) gives 0x7f0000002000.
    uint64_t slide = 0;  // mapped address minus the file's vm address
    void* frameworks = nullptr;
    TrapStubs stubs;
    bool unwindRegistered = false;
    bool initialised = false;
    std::vector<ExitHandler> exitHandlers;  // registered through __cxa_atexit, run at close

    uint8_t* At(uint64_t vmAddress) const { return reinterpret_cast<uint8_t*>(vmAddress + slide); }
    uintptr_t Header() const { return uintptr_t(file.preferredBase + slide); }
    // Expects an address that already includes the slide. The end of a segment is exclusive, and
    // the protection tested is the one from the file, not the current state of the pages.
    bool InCode(uint64_t mappedAddress) const {
        for (const Segment& s : file.segments)
            if ((s.protection & format::kProtExecute) && mappedAddress >= s.vmAddress + slide &&
                mappedAddress < s.vmAddress + slide + s.vmSize)
                return true;
        return false;
    }
};

namespace {

// Every open image, so that __cxa_atexit finds the image a handler belongs to by its mach
// header (the dso handle the image passes).
std::mutex gImagesLock;
std::vector<Image::State*> gImages;

// Stands in for __cxa_atexit in loaded images. The handler is stored with its image so that it
// runs while the image's code is still mapped; a handle that matches no open image gives -1.
int imageAtexit(void (*function)(void*), void* argument, void* dsoHandle) {
    std::lock_guard<std::mutex> lock(gImagesLock);
    for (Image::State* image : gImages)
        if (image->Header() == uintptr_t(dsoHandle)) {
            image->exitHandlers.emplace_back(function, argument);
            return 0;
        }
    return -1;
}

// One import's address, or null if nothing provides it.
void* resolve(Image::State& state, const LoadOptions& options, const Bind& bind,
              std::string& library, std::string& error) {
    // Positive ordinals count from one, so ordinal 1 names dylibs[0]; they must lie within dylibs
    // by the time they get here.
    const MachOFile& file = state.file;
    library = bind.ordinal > 0 ? file.dylibs[size_t(bind.ordinal) - 1].installName
              : bind.ordinal == format::kOrdinalSelf ? "the image itself"
                                                     : "any library";
    // Mach-O puts an underscore before C names: _malloc is looked up as malloc, and ___cxa_atexit
    // as __cxa_atexit.
    const bool cSymbol = !bind.symbol.empty() && bind.symbol.front() == '_';
    const std::string_view name = cSymbol ? bind.symbol.substr(1) : bind.symbol;
    // The caller's hook goes first, so it can replace any import, including one the image would
    // satisfy itself.
    if (options.resolveImport)
        if (void* address = options.resolveImport(library, name))
            return address;
    // The export trie stores names with their underscore, so the search uses bind.symbol and not
    // the shortened name. The offset it yields counts from the mach header.
    if (bind.ordinal == format::kOrdinalSelf || bind.ordinal == format::kOrdinalWeakLookup) {
        uint64_t offset = 0;
        if (FindExport(file.exports, bind.symbol, offset) == ExportLookup::Found)
            return reinterpret_cast<void*>(state.Header() + offset);
        return nullptr;
    }
    // Without the leading underscore there is no C name to look for in the host's libraries.
    if (!cSymbol)
        return nullptr;
    // Main-executable lookups are neither System, Framework nor flat, so they fall through to the
    // final null.
    const LibraryKind kind = bind.ordinal > 0 ? classify(library) : LibraryKind::Other;
    const bool flat = bind.ordinal == format::kOrdinalFlatLookup;
    if (kind == LibraryKind::System || flat) {
        // These must come from the unwinder that registerUnwindTables() uses, since another one
        // would not know the image's tables. Failing to load it sets error, which aborts the load,
        // whereas a plain null only marks the import as missing.
        if (name.rfind("_Unwind_", 0) == 0) {
            const Unwinder& u = unwinder();
            if (!u.error.empty()) {
                error = u.error;
                return nullptr;
            }
            return dlsym(u.library, std::string(name).c_str());
        }
        if (name == "__cxa_atexit")
            return reinterpret_cast<void*>(&imageAtexit);
        if (void* address = FindSystemSymbol(name))
            return address;
    }
    // A flat lookup arrives here after the system symbols had no match. The frameworks library is
    // opened on first need and its handle kept in State, so later imports reuse it and the
    // destructor closes it.
    if (kind == LibraryKind::Framework || flat) {
        if (!state.frameworks) {
            const std::string path = options.frameworksLibrary.empty()
                                         ? TOLVANEXA_MACFRAMEWORKS_PATH
                                         : options.frameworksLibrary;
            state.frameworks = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!state.frameworks) {
                const char* text = dlerror();
                error = "cannot load the framework stand-in " + path + ": " + (text ? text : "?");
                return nullptr;
            }
        }
        return dlsym(state.frameworks, std::string(name).c_str());
    }
    return nullptr;
}

// Works in two passes, because stub addresses exist only after Build(). The first writes the
// resolved slots and queues the others with their stub index; the second fills in the queued ones.
bool bindImports(Image::State& state, const LoadOptions& options, const Fixups& fixups,
                 std::string& error) {
    // Resolved once per (ordinal, symbol); unresolved ones share one trap stub each.
    std::map<std::pair<int, std::string_view>, std::pair<void*, long>> resolved;
    std::vector<std::pair<uint64_t, size_t>> toStub;  // slot, stub index
    for (const Bind& bind : fixups.binds) {
        // The pair holds the address and the stub index, where -1 means no stub. The keys are
        // views of the symbol names, so fixups must outlive the map.
        auto [entry, fresh] = resolved.try_emplace({bind.ordinal, bind.symbol}, nullptr, -1);
        if (fresh) {
            std::string library;
            entry->second.first = resolve(state, options, bind, library, error);
            if (!error.empty())
                return false;
            // A missing weak import gets no stub: its slot receives null plus the addend, so with
            // addend 0 the image can test it for null. A missing strong import gets a stub that
            // names the symbol and library if called.
            const bool weak = bind.weakImport || (bind.ordinal > 0 &&
                                                  state.file.dylibs[size_t(bind.ordinal) - 1].weak);
            if (!entry->second.first && !weak)
                entry->second.second = long(
                    state.stubs.Add("macholoader: the image called " + std::string(bind.symbol) +
                                    " (from " + library + "), which this loader does not provide"));
        }
        if (entry->second.second >= 0) {
            toStub.emplace_back(bind.address, size_t(entry->second.second));
            continue;
        }
        // The sum wraps modulo 2^64, so a negative addend subtracts. The copy through memcpy puts
        // no alignment demand on the slot.
        const uint64_t value =
            uint64_t(reinterpret_cast<uintptr_t>(entry->second.first)) + uint64_t(bind.addend);
        std::memcpy(state.At(bind.address), &value, sizeof value);
    }
    if (!state.stubs.Build()) {
        error = "out of memory for the stubs of missing imports";
        return false;
    }
    for (const auto& [address, stub] : toStub) {
        const uint64_t value = uint64_t(reinterpret_cast<uintptr_t>(state.stubs.Address(stub)));
        std::memcpy(state.At(address), &value, sizeof value);
    }
    return true;
}

bool mapSegments(Image::State& state, std::string& error) {
    const MachOFile& file = state.file;
    for (const Segment& s : file.segments)
        if (s.vmSize > 0 && (s.vmAddress - file.vmStart) % systemPageSize() != 0) {
            error = "segment " + s.name + " is not aligned to this system's " +
                    std::to_string(systemPageSize()) + "-byte pages";
            return false;
        }
    state.mappingSize = size_t(roundUpToPage(file.vmEnd - file.vmStart));
    void* mapping = mmap(nullptr, state.mappingSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        error = "cannot reserve memory for the image";
        return false;
    }
    state.mapping = mapping;
    state.slide = uint64_t(reinterpret_cast<uintptr_t>(mapping)) - file.vmStart;
    for (const Segment& s : file.segments)
        if (s.fileSize > 0)
            std::memcpy(state.At(s.vmAddress), file.image.data() + s.fileOffset,
                        size_t(s.fileSize));
    return true;
}

bool protectSegments(Image::State& state, std::string& error) {
    for (const Segment& s : state.file.segments) {
        if (s.vmSize == 0)
            continue;
        int protection = 0;
        if (s.protection & format::kProtRead)
            protection |= PROT_READ;
        if ((s.protection & format::kProtWrite) && !s.readOnlyAfterFixups)
            protection |= PROT_WRITE;
        if (s.protection & format::kProtExecute)
            protection |= PROT_EXEC;
        char* const start = reinterpret_cast<char*>(state.At(s.vmAddress));
        if (mprotect(start, size_t(roundUpToPage(s.vmSize)), protection) != 0) {
            error = "cannot set the protection of segment " + s.name;
            return false;
        }
        // The code was written as data: arm64 fetches instructions past the data cache.
        if (protection & PROT_EXEC)
            __builtin___clear_cache(start, start + s.vmSize);
    }
    return true;
}

// An image with neither table, or without executable code, succeeds without being registered.
// Section addresses come from the file, so the slide is added to each before it goes to the
// unwinder.
bool registerUnwindTables(Image::State& state, std::string& error) {
    const MachOFile& file = state.file;
    const Section* unwindInfo = file.FindSection("__TEXT", "__unwind_info");
    const Section* ehFrame = file.FindSection("__TEXT", "__eh_frame");
    if (!unwindInfo && !ehFrame)
        return true;
    const Unwinder& u = unwinder();
    if (!u.error.empty()) {
        error = u.error;
        return false;
    }
    // One code range is registered, that of the first non-empty executable segment.
    const auto code = std::find_if(
        file.segments.begin(), file.segments.end(),
        [](const Segment& s) { return (s.protection & format::kProtExecute) && s.vmSize > 0; });
    if (code == file.segments.end())
        return true;
    MachOUnwindImage image{};
    image.base = state.Header();
    image.codeStart = uintptr_t(code->vmAddress + state.slide);
    image.codeEnd = uintptr_t(image.codeStart + code->vmSize);
    if (ehFrame) {
        image.ehFrame = uintptr_t(ehFrame->address + state.slide);
        image.ehFrameSize = size_t(ehFrame->size);
    }
    if (unwindInfo) {
        image.unwindInfo = uintptr_t(unwindInfo->address + state.slide);
        image.unwindInfoSize = size_t(unwindInfo->size);
    }
    if (!u.add(&image)) {
        error = "too many images for the unwinder";
        return false;
    }
    // Set only on success, so that the destructor removes just what was added.
    state.unwindRegistered = true;
    return true;
}

// The initialiser (or terminator) functions, in order, each checked to lie in the image's code.
bool functionList(const Image::State& state, uint32_t pointerType, uint32_t offsetType,
                  std::vector<uint64_t>& out, std::string& error) {
    for (const Section& s : state.file.sections) {
        if (s.type == pointerType) {
            // The rebases have already added the slide to these pointers, so they are used as
            // read. A tail shorter than 8 bytes is ignored: a size of 20 yields two entries.
            for (uint64_t at = 0; at + 8 <= s.size; at += 8) {
                uint64_t address = 0;
                std::memcpy(&address, state.At(s.address + at), 8);
                out.push_back(address);
            }
        } else if (offsetType != 0 && s.type == offsetType) {
            // Entries of this kind are relative to the mach header and become addresses here.
            // Passing 0 as offsetType turns the branch off; 0 is also the type of regular
            // sections, which would otherwise be read as function lists.
            for (uint64_t at = 0; at + 4 <= s.size; at += 4) {
                uint32_t offset = 0;
                std::memcpy(&offset, state.At(s.address + at), 4);
                out.push_back(state.Header() + offset);
            }
        }
    }
    // The whole list is checked before the caller runs any of it, so one bad entry prevents every
    // call.
    for (uint64_t address : out)
        if (!state.InCode(address)) {
            error = "an initialiser or terminator lies outside the image's code";
            return false;
        }
    return true;
}

using ImageFunction = void (*)(int, const char**, const char**, const char**, const void*);

// macOS passes argc, argv, envp, the apple strings and a program-variables pointer to
// initialisers. Here argc is 0, one null-terminated empty array serves for the three lists, and
// the last argument is null.
void callAll(const std::vector<uint64_t>& functions) {
    static const char* noArguments[] = {nullptr};
    for (uint64_t address : functions)
        reinterpret_cast<ImageFunction>(uintptr_t(address))(0, noArguments, noArguments,
                                                            noArguments, nullptr);
}

}  // namespace

Image::Image(std::unique_ptr<State> state) : mState(std::move(state)) {}

// Returns the running image, or null with a message in error. On failures after the file is read,
// the destructor of the local Image releases whatever had been acquired.
std::unique_ptr<Image> Image::Open(const std::string& path, const LoadOptions& options,
                                   std::string& error) {
    error.clear();
    auto state = std::make_unique<State>();
    if (!ReadImageFile(path, state->fileBytes, error))
        return nullptr;
    Fixups fixups;
    std::vector<uint64_t> initialisers;
    std::string reason;
    // The chain stops at the first failure, leaving its message in reason and the later steps
    // undone.
    const bool ok =
        ParseMachO(state->fileBytes.data(), state->fileBytes.size(), state->file, reason) &&
        DecodeFixups(state->file, fixups, reason) && mapSegments(*state, reason);
    // From here the image is owned by an Image, whose destructor undoes what was done.
    std::unique_ptr<Image> image(new Image(std::move(state)));
    State& s = *image->mState;
    // The image is listed before its initialisers run, because they may call __cxa_atexit and
    // imageAtexit() must find it.
    if (ok) {
        std::lock_guard<std::mutex> lock(gImagesLock);
        gImages.push_back(&s);
    }
    if (!ok) {
        error = path + ": " + reason;
        return nullptr;
    }
    // Rebases first: lazy pointers are rebased to their stub helpers, then bound for good.
    for (const Rebase& rebase : fixups.rebases) {
        // The target is an address in the file's numbering; adding the slide gives the one in this
        // process.
        const uint64_t value = rebase.target + s.slide;
        std::memcpy(s.At(rebase.address), &value, sizeof value);
    }
    if (!bindImports(s, options, fixups, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    // The order matters: protections make the code executable, and the unwind tables must be known
    // before an initialiser throws. The function list is read from mapped memory, so it needs the
    // fixups in place.
    if (!protectSegments(s, reason) || !registerUnwindTables(s, reason) ||
        !functionList(s, format::kSectionModInitFuncPointers, format::kSectionInitFuncOffsets,
                      initialisers, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    callAll(initialisers);
    // Set after the initialisers return, so exit handlers and terminators run only for an image
    // that finished starting.
    s.initialised = true;
    return image;
}

// Image code runs first, while its memory, unwind tables and list entry still exist. Those are
// then withdrawn, the memory is unmapped and the frameworks library is closed last. An image that
// failed to open passes through here too, so each step checks its own record.
Image::~Image() {
    State& s = *mState;
    if (s.initialised) {
        // Handlers run last registered first, the order __cxa_atexit promises.
        for (auto handler = s.exitHandlers.rbegin(); handler != s.exitHandlers.rend(); ++handler)
            handler->first(handler->second);
        std::vector<uint64_t> terminators;
        std::string ignored;
        // Terminators have no offset form, hence the 0. If one lies outside the code, none are
        // called and the message is dropped, as a destructor has nowhere to report it.
        if (functionList(s, format::kSectionModTermFuncPointers, 0, terminators, ignored)) {
            std::reverse(terminators.begin(), terminators.end());
            callAll(terminators);
        }
    }
    if (s.unwindRegistered)
        unwinder().remove(s.Header());
    {
        std::lock_guard<std::mutex> lock(gImagesLock);
        // For an image that was not listed, remove finds nothing and the erase is empty.
        gImages.erase(std::remove(gImages.begin(), gImages.end(), &s), gImages.end());
    }
    if (s.mapping)
        munmap(s.mapping, s.mappingSize);
    if (s.frameworks)
        dlclose(s.frameworks);
}

// Takes the C name and adds the underscore, so "Start" finds the export _Start. An export that is
// absent or not resolved to an offset gives null, and a returned address is valid only while the
// Image exists.
void* Image::Symbol(std::string_view name) const {
    uint64_t offset = 0;
    if (FindExport(mState->file.exports, "_" + std::string(name), offset) != ExportLookup::Found)
        return nullptr;
    return reinterpret_cast<void*>(mState->Header() + offset);
}

// This is the address of the mach header, which is also the handle imageAtexit() matches against.
const void* Image::Base() const {
    return reinterpret_cast<const void*>(mState->Header());
}

}  // namespace macholoader
