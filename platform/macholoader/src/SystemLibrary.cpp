#include "SystemLibrary.h"

#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PthreadShims.h"
#include "ShimTable.h"
#if defined(__aarch64__)
#include "Arm64CallShims.h"
#endif

extern "C" int __xpg_strerror_r(int, char*, size_t);

namespace macholoader {

namespace {

// ---- ctype: the table macOS's inline isdigit() and friends read (_RuneLocale)

constexpr int kCachedRunes = 256;
constexpr uint32_t kAlpha = 0x100, kControl = 0x200, kDigit = 0x400, kGraph = 0x800,
                   kLower = 0x1000, kPunct = 0x2000, kSpace = 0x4000, kUpper = 0x8000,
                   kHexDigit = 0x10000, kBlank = 0x20000, kPrint = 0x40000;

struct RuneRange {
    int count;
    void* ranges;
};
struct RuneLocale {
    char magic[8];
    char encoding[32];
    void* getRune;
    void* putRune;
    int32_t invalidRune;
    uint32_t runeType[kCachedRunes];
    int32_t mapLower[kCachedRunes];
    int32_t mapUpper[kCachedRunes];
    RuneRange runeTypeExt, mapLowerExt, mapUpperExt;
    void* variable;
    int variableLength;
    int charClassCount;
    void* charClasses;
};
static_assert(offsetof(RuneLocale, runeType) == 60, "macOS _RuneLocale layout");

// The "C" locale: ASCII classes, digit values in the low byte as macOS keeps them.
RuneLocale makeDefaultRuneLocale() {
    RuneLocale locale{};
    std::memcpy(locale.magic, "RuneMagA", 8);
    std::memcpy(locale.encoding, "NONE", 5);
    locale.invalidRune = 0xFFFD;
    for (int c = 0; c < kCachedRunes; ++c) {
        locale.mapLower[c] = c;
        locale.mapUpper[c] = c;
        if (c >= 128)
            continue;
        uint32_t type = 0;
        if (std::isalpha(c))
            type |= kAlpha;
        if (std::iscntrl(c))
            type |= kControl;
        if (std::isdigit(c))
            type |= kDigit | uint32_t(c - '0');
        if (std::isgraph(c))
            type |= kGraph;
        if (std::islower(c))
            type |= kLower;
        if (std::ispunct(c))
            type |= kPunct;
        if (std::isspace(c))
            type |= kSpace;
        if (std::isupper(c))
            type |= kUpper;
        if (std::isxdigit(c))
            type |= kHexDigit | uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        if (std::isblank(c))
            type |= kBlank;
        if (std::isprint(c))
            type |= kPrint;
        locale.runeType[c] = type;
        locale.mapLower[c] = std::tolower(c);
        locale.mapUpper[c] = std::toupper(c);
    }
    return locale;
}

RuneLocale gDefaultRuneLocale = makeDefaultRuneLocale();

// Classes of characters beyond the table: none in the "C" locale.
unsigned long maskRune(int c, unsigned long mask) {
    return c >= 0 && c < kCachedRunes ? gDefaultRuneLocale.runeType[c] & mask : 0;
}
int toLowerRune(int c) {
    return c >= 0 && c < kCachedRunes ? gDefaultRuneLocale.mapLower[c] : c;
}
int toUpperRune(int c) {
    return c >= 0 && c < kCachedRunes ? gDefaultRuneLocale.mapUpper[c] : c;
}

// ---- the rest

// macOS keeps the stack-protector canary in a global; glibc keeps its own in thread memory.
uintptr_t makeStackGuard() {
    uintptr_t guard = 0;
    if (getrandom(&guard, sizeof guard, GRND_NONBLOCK) != ssize_t(sizeof guard))
        guard = uintptr_t(0x5AFE5AFE5AFE5AFEULL) ^ uintptr_t(getpid());
    return guard & ~uintptr_t(0xFF);  // a zero low byte stops string overflows, as usual
}
uintptr_t gStackGuard = makeStackGuard();

[[noreturn]] void assertRtn(const char* function, const char* file, int line,
                            const char* expression) {
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n",
                 expression ? expression : "?", function ? function : "?", file ? file : "?", line);
    std::abort();
}

void memsetPattern(void* destination, const void* pattern, size_t patternSize, size_t length) {
    auto* out = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<const unsigned char*>(pattern)[i % patternSize];
}
void memsetPattern4(void* d, const void* p, size_t n) {
    memsetPattern(d, p, 4, n);
}
void memsetPattern8(void* d, const void* p, size_t n) {
    memsetPattern(d, p, 8, n);
}
void memsetPattern16(void* d, const void* p, size_t n) {
    memsetPattern(d, p, 16, n);
}

// libc++ probes for optional functions through the dynamic loader; the image is told there are
// none, which it handles.
void* noLibrary(const char*, int) {
    return nullptr;
}
void* noSymbol(void*, const char*) {
    return nullptr;
}
char* noError() {
    return nullptr;
}

size_t mallocSize(const void* p) {
    return malloc_usable_size(const_cast<void*>(p));
}

const Shim kShims[] = {
    {"__error", shimAddress(__errno_location)},
    {"__stderrp", &stderr},
    {"__stdoutp", &stdout},
    {"__stdinp", &stdin},
    {"strerror_r", shimAddress(__xpg_strerror_r)},
    {"_DefaultRuneLocale", &gDefaultRuneLocale},
    {"__maskrune", shimAddress(maskRune)},
    {"__tolower", shimAddress(toLowerRune)},
    {"__toupper", shimAddress(toUpperRune)},
    {"__bzero", shimAddress(bzero)},
    {"__stack_chk_guard", &gStackGuard},
    {"__assert_rtn", shimAddress(assertRtn)},
    {"memset_pattern4", shimAddress(memsetPattern4)},
    {"memset_pattern8", shimAddress(memsetPattern8)},
    {"memset_pattern16", shimAddress(memsetPattern16)},
    {"dlopen", shimAddress(noLibrary)},
    {"dlsym", shimAddress(noSymbol)},
    {"dlerror", shimAddress(noError)},
    {"malloc_size", shimAddress(mallocSize)},
};

// The process's own definition first, as a Linux library of the process would bind it (a
// host that replaces malloc replaces it for the image too, and a sanitizer's interceptors
// serve both); then glibc's libraries, for libm functions no one has loaded.
void* fromProcess(const std::string& name) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name.c_str()))
        return symbol;
    static void* const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
    static void* const libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    for (void* library : {libc, libm})
        if (library)
            if (void* symbol = dlsym(library, name.c_str()))
                return symbol;
    return nullptr;
}

}  // namespace

void* FindSystemSymbol(std::string_view name) {
    if (void* shim = findShim(kShims, name))
        return shim;
    if (void* shim = FindPthreadShim(name))
        return shim;
#if defined(__aarch64__)
    if (void* shim = FindArm64VariadicShim(name))
        return shim;
    return fromProcess(std::string(Arm64DoubleFormOf(name)));
#else
    return fromProcess(std::string(name));
#endif
}

}  // namespace macholoader
