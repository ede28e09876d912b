#include "Arm64CallShims.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ShimTable.h"

namespace macholoader {

namespace {

// ---- variadic arguments

// AAPCS64's va_list: the next argument on the stack, the ends of the saved general and vector
// registers, and the negative offsets of the next saved ones from those ends. va_arg reads from
// the stack once an offset is zero or more.
struct VaListFields {
    void* stack;
    void* generalTop;
    void* vectorTop;
    int32_t generalOffset;
    int32_t vectorOffset;
};
static_assert(sizeof(VaListFields) == sizeof(va_list), "the AAPCS64 va_list");

// A va_list over Apple's arguments: every one from the stack, from arguments on. Both
// conventions give each stacked argument an 8-byte slot.
void readAppleArguments(va_list& list, void* arguments) {
    const VaListFields fields{arguments, nullptr, nullptr, 0, 0};
    std::memcpy(&list, &fields, sizeof fields);
}

// Where a shim's va_start finds its first stacked argument: the image's first variadic one, as
// every named argument of these functions comes in a register.
void* stackedArguments(va_list& own) {
    VaListFields fields;
    std::memcpy(&fields, &own, sizeof fields);
    return fields.stack;
}

// The forms taking a va_list, which Apple passes as a pointer to the arguments.
int appleVprintf(const char* format, void* arguments) {
    va_list list;
    readAppleArguments(list, arguments);
    return std::vprintf(format, list);
}
int appleVfprintf(FILE* file, const char* format, void* arguments) {
    va_list list;
    readAppleArguments(list, arguments);
    return std::vfprintf(file, format, list);
}
int appleVsprintf(char* out, const char* format, void* arguments) {
    va_list list;
    readAppleArguments(list, arguments);
    return std::vsprintf(out, format, list);
}
int appleVsnprintf(char* out, size_t size, const char* format, void* arguments) {
    va_list list;
    readAppleArguments(list, arguments);
    return std::vsnprintf(out, size, format, list);
}
int appleVasprintf(char** out, const char* format, void* arguments) {
    va_list list;
    readAppleArguments(list, arguments);
    return vasprintf(out, format, list);
}
int appleVdprintf(int fd, const char* format, void* arguments) {
    va_list list;
    readAppleArguments(list, arguments);
    return vdprintf(fd, format, list);
}

// The variadic forms.
int applePrintf(const char* format, ...) {
    va_list own;
    va_start(own, format);
    void* const arguments = stackedArguments(own);
    va_end(own);
    return appleVprintf(format, arguments);
}
int appleFprintf(FILE* file, const char* format, ...) {
    va_list own;
    va_start(own, format);
    void* const arguments = stackedArguments(own);
    va_end(own);
    return appleVfprintf(file, format, arguments);
}
int appleSprintf(char* out, const char* format, ...) {
    va_list own;
    va_start(own, format);
    void* const arguments = stackedArguments(own);
    va_end(own);
    return appleVsprintf(out, format, arguments);
}
int appleSnprintf(char* out, size_t size, const char* format, ...) {
    va_list own;
    va_start(own, format);
    void* const arguments = stackedArguments(own);
    va_end(own);
    return appleVsnprintf(out, size, format, arguments);
}
int appleAsprintf(char** out, const char* format, ...) {
    va_list own;
    va_start(own, format);
    void* const arguments = stackedArguments(own);
    va_end(own);
    return appleVasprintf(out, format, arguments);
}
int appleDprintf(int fd, const char* format, ...) {
    va_list own;
    va_start(own, format);
    void* const arguments = stackedArguments(own);
    va_end(own);
    return appleVdprintf(fd, format, arguments);
}

const Shim kVariadicShims[] = {
    {"printf", shimAddress(applePrintf)},     {"vprintf", shimAddress(appleVprintf)},
    {"fprintf", shimAddress(appleFprintf)},   {"vfprintf", shimAddress(appleVfprintf)},
    {"sprintf", shimAddress(appleSprintf)},   {"vsprintf", shimAddress(appleVsprintf)},
    {"snprintf", shimAddress(appleSnprintf)}, {"vsnprintf", shimAddress(appleVsnprintf)},
    {"asprintf", shimAddress(appleAsprintf)}, {"vasprintf", shimAddress(appleVasprintf)},
    {"dprintf", shimAddress(appleDprintf)},   {"vdprintf", shimAddress(appleVdprintf)},
};

// ---- long double

// The C library's functions of long double, which on Apple's arm64 is double.
constexpr std::string_view kLongDoubleFunctions[] = {
    "acosl",   "acoshl",     "asinl",     "asinhl", "atanl",  "atan2l",     "atanhl",
    "cbrtl",   "ceill",      "copysignl", "cosl",   "coshl",  "erfl",       "erfcl",
    "expl",    "exp2l",      "expm1l",    "fabsl",  "fdiml",  "floorl",     "fmal",
    "fmaxl",   "fminl",      "fmodl",     "frexpl", "hypotl", "ilogbl",     "ldexpl",
    "lgammal", "llrintl",    "llroundl",  "logl",   "log10l", "log1pl",     "log2l",
    "logbl",   "lrintl",     "lroundl",   "modfl",  "nanl",   "nearbyintl", "nextafterl",
    "powl",    "remainderl", "remquol",   "rintl",  "roundl", "scalblnl",   "scalbnl",
    "sinl",    "sinhl",      "sqrtl",     "tanl",   "tanhl",  "tgammal",    "truncl",
};

}  // namespace

void* FindArm64VariadicShim(std::string_view name) {
    return findShim(kVariadicShims, name);
}

std::string_view Arm64DoubleFormOf(std::string_view name) {
    if (name == "strtold")
        return "strtod";
    for (std::string_view function : kLongDoubleFunctions)
        if (function == name)
            return name.substr(0, name.size() - 1);
    return name;
}

}  // namespace macholoader
