// XML property lists of dictionaries, arrays, strings, integers, reals, booleans and data (the
// content of .aupreset files and of a bundle's Info.plist).
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>

typedef CFIndex CFPropertyListFormat;
enum {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};
enum { kCFPropertyListImmutable = 0 };

// Only the XML format is written. Null for other formats or values of unsupported types.
// The caller owns the result. error, if given, is set to null (no error objects exist).
CF_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator,
                                             CFPropertyListRef propertyList,
                                             CFPropertyListFormat format, CFOptionFlags options,
                                             CFErrorRef* error);

// Parses an XML property list; null for malformed or unsupported input. The caller owns the
// result.
CF_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                                         CFOptionFlags options,
                                                         CFPropertyListFormat* format,
                                                         CFErrorRef* error);
