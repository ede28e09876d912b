// Immutable strings; constant strings from CFSTR live as long as the process.
#pragma once

#include <CoreFoundation/CFBase.h>

typedef UInt32 CFStringEncoding;
enum {
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

CF_EXPORT CFTypeID CFStringGetTypeID(void);

// Interned, never freed; retain and release do nothing on it. Takes a lock: call it while a
// module loads or from non-audio threads, never on the render thread.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

// The caller owns the result (release it). Null if cStr is null or not valid in encoding.
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                CFStringEncoding encoding);

// Copies the text and a terminating NUL into buffer if all of it fits in bufferSize bytes and
// answers true; otherwise stores an empty text (when bufferSize > 0) and answers false.
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);

// Length in UTF-16 code units, as the system framework counts: one per character of the
// UTF-8 text, two for a character beyond the Basic Multilingual Plane.
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
