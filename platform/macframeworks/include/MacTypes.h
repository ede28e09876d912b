// Basic Mac types and result codes shared by every framework stand-in.
#pragma once

#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef char* Ptr;
typedef Ptr* Handle;

enum {
    noErr = 0,
    unimpErr = -4,
    paramErr = -50,
    memFullErr = -108,
};

#ifdef __cplusplus
#define MAC_EXTERN_C extern "C"
#else
#define MAC_EXTERN_C extern
#endif
// Every function of the stand-in frameworks is exported from the one shared library.
#define MAC_FRAMEWORK_EXPORT MAC_EXTERN_C __attribute__((visibility("default")))
