// Core Foundation object model: opaque reference-counted objects identified by type.
#pragma once

#include <MacTypes.h>

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFError* CFErrorRef;

#define CF_EXPORT MAC_FRAMEWORK_EXPORT

// Only the default allocator exists; every allocator argument may be null. An exported
// constant (holding null), as the system framework has it.
CF_EXPORT const CFAllocatorRef kCFAllocatorDefault;

enum { kCFNotFound = -1 };
// The type ID of no object (what CFGetTypeID answers for null).
enum { _kCFRuntimeNotATypeID = 0 };

// Any thread. Null is ignored by CFRelease and returned by CFRetain.
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
// Strings, numbers and data compare by value, everything else by identity.
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
