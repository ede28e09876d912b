/*
 * Implements reference-counted strings, numbers, booleans, data, arrays and dictionaries behind
 * opaque Core Foundation references. Create functions return an object with a count of 1 that the
 * caller must release, while lookups hand out borrowed pointers that stay valid only as long as
 * their container holds them. Containers retain what they store and release it in their
 * destructors, so dropping the last reference to a container can free a whole tree. Typed
 * accessors go through castCFObject, so a null or wrongly typed reference gives a zero, false or
 * null result. Constant strings and the two booleans are immortal and ignore retain and release.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "CFObjects.h"

const CFAllocatorRef kCFAllocatorDefault = nullptr;
// These callback tables stay empty because the containers here ignore the ones they are given:
// they retain and release their contents themselves, and dictionaries compare keys with CFEqual.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {};
const CFArrayCallBacks kCFTypeArrayCallBacks = {};

__CFDictionary::~__CFDictionary() {
    for (auto& entry : entries) {
        CFRelease(entry.first);
        CFRelease(entry.second);
    }
}

__CFArray::~__CFArray() {
    for (CFTypeRef value : values)
        CFRelease(value);
}

// Relaxed order is enough here: the caller already holds a reference, so the object cannot go away
// during the increment. The argument is returned, null included, so calls can be chained.
CFTypeRef CFRetain(CFTypeRef cf) {
    const auto* object = static_cast<const __CFObject*>(cf);
    if (object && !object->immortal)
        const_cast<__CFObject*>(object)->retainCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    const auto* object = static_cast<const __CFObject*>(cf);
    if (!object || object->immortal)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier use of the object finish before the
    // delete.
    if (const_cast<__CFObject*>(object)->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

// Immortal objects report their initial 1 whatever the number of retains. With other threads at
// work the result is just a snapshot.
CFIndex CFGetRetainCount(CFTypeRef cf) {
    const auto* object = static_cast<const __CFObject*>(cf);
    return object ? object->retainCount.load(std::memory_order_relaxed) : 0;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    const auto* object = static_cast<const __CFObject*>(cf);
    return object ? object->typeID : CFTypeID(_kCFRuntimeNotATypeID);
}

// Strings, data and numbers compare by content. Types without a case below are equal only when
// both references are the same object, which is enough for booleans because there is one object
// per value. Dictionary lookup relies on this function to match keys.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    if (cf1 == cf2)
        return true;
    if (!cf1 || !cf2 || CFGetTypeID(cf1) != CFGetTypeID(cf2))
        return false;
    switch (CFGetTypeID(cf1)) {
        case kCFObjectString:
            return static_cast<const __CFString*>(cf1)->text ==
                   static_cast<const __CFString*>(cf2)->text;
        case kCFObjectData:
            return static_cast<const __CFData*>(cf1)->bytes ==
                   static_cast<const __CFData*>(cf2)->bytes;
        case kCFObjectNumber: {
            // An integer 1 and a float 1.0 differ through floatType. Integers need the
            // integerValue test as well, since 9007199254740992 and 9007199254740993 round to the
            // same double. Two NaNs count as equal here, although == says otherwise.
            const auto* a = static_cast<const __CFNumber*>(cf1);
            const auto* b = static_cast<const __CFNumber*>(cf2);
            return a->floatType == b->floatType && a->integerValue == b->integerValue &&
                   (a->realValue == b->realValue ||
                    (std::isnan(a->realValue) && std::isnan(b->realValue)));
        }
        default:
            return false;
    }
}

// ---- strings

CFTypeID CFStringGetTypeID(void) {
    return kCFObjectString;
}

// Equal text gives the same pointer on each call, and the string lives until the process ends. The
// lock covers both the search and the insertion, so two threads asking for new text cannot both
// create it.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
    static std::mutex tableLock;
    static std::map<std::string, const __CFString*>* table =
        new std::map<std::string, const __CFString*>();  // outlives every module's statics
    if (!cStr)
        return nullptr;
    std::lock_guard<std::mutex> lock(tableLock);
    auto found = table->find(cStr);
    if (found == table->end()) {
        // Owned until the table holds it: if the table cannot grow, the string is freed too.
        std::unique_ptr<__CFString> made(new __CFString(cStr, true));
        found = table->emplace(cStr, made.get()).first;
        made.release();
    }
    return found->second;
}

namespace {

bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c > 0x7F)
            return false;
    return true;
}

}  // namespace

// The text is copied and held as UTF-8 bytes. ASCII is a subset of UTF-8, so it needs a range
// check but no conversion; other encodings give null.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (!cStr)
        return nullptr;
    std::string text(cStr);
    if (encoding == kCFStringEncodingASCII && !isAscii(text))
        return nullptr;
    if (encoding != kCFStringEncodingASCII && encoding != kCFStringEncodingUTF8)
        return nullptr;
    return new __CFString(std::move(text), false);
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0)
        return false;
    // Cleared before the remaining checks, so a failure after this point leaves an empty string in
    // the buffer.
    buffer[0] = '\0';
    const auto* string = castCFObject<__CFString>(theString, kCFObjectString);
    if (!string)
        return false;
    const std::string& text = string->text;
    const bool encodable =
        encoding == kCFStringEncodingUTF8 || (encoding == kCFStringEncodingASCII && isAscii(text));
    // The text is copied whole or not at all. The terminator needs a byte too, so a three-byte
    // text is refused with a bufferSize of 3 and fits with 4.
    if (!encodable || CFIndex(text.size()) >= bufferSize)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Counts UTF-16 units, not the stored bytes. The bytes 61 C3 A9 F0 9F 98 80 give 1 for the first,
// 1 for the two-byte sequence and 2 for the four-byte one, so 4 in total. A buffer for
// CFStringGetCString must be sized by bytes instead.
CFIndex CFStringGetLength(CFStringRef theString) {
    const auto* string = castCFObject<__CFString>(theString, kCFObjectString);
    if (!string)
        return 0;
    CFIndex units = 0;
    for (unsigned char c : string->text) {
        if ((c & 0xC0) != 0x80)
            ++units;  // each lead byte starts a character
        if (c >= 0xF0)
            ++units;  // four-byte sequences need a surrogate pair
    }
    return units;
}

// ---- numbers

CFTypeID CFNumberGetTypeID(void) {
    return kCFObjectNumber;
}

// valuePtr must point at a value of exactly the type that theType names. The value is copied with
// memcpy, so the pointer need not be aligned. An unsupported type gives null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (!valuePtr)
        return nullptr;
    switch (theType) {
        case kCFNumberSInt32Type: {
            SInt32 v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(false, v, double(v));
        }
        case kCFNumberSInt64Type: {
            SInt64 v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(false, v, double(v));
        }
        case kCFNumberFloat32Type: {
            Float32 v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(true, 0, double(v));
        }
        case kCFNumberFloat64Type: {
            Float64 v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(true, 0, v);
        }
        default:
            return nullptr;
    }
}

namespace {

// A real number toward zero, held at the ends of the 64-bit range and NaN as 0: converting a
// double outside the range is undefined.
SInt64 truncatedToSInt64(Float64 v) {
    if (!(v == v))
        return 0;
    // The largest SInt64 has no exact double, so the upper test compares with 2^63 and includes
    // equality. The lower end, -2^63, is exact and fits, so only values below it are clamped.
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<SInt64>::max();
    if (v < -9223372036854775808.0)
        return std::numeric_limits<SInt64>::min();
    return SInt64(v);
}

}  // namespace

// The integer cases store the converted value even when they return false, which signals a loss or
// a float-type source. The two float cases return true after storing, with whatever rounding the
// conversion brings. An unsupported type leaves the output untouched.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const auto* n = castCFObject<__CFNumber>(number, kCFObjectNumber);
    if (!n || !valuePtr)
        return false;
    switch (theType) {
        case kCFNumberSInt32Type: {
            const SInt64 wide = n->floatType ? truncatedToSInt64(n->realValue) : n->integerValue;
            // Narrowing keeps the low 32 bits: 3000000000 is stored as -1294967296, and the
            // comparison with the wide value then makes the result false.
            const auto v = SInt32(wide);
            std::memcpy(valuePtr, &v, sizeof v);
            return !n->floatType && SInt64(v) == wide;
        }
        case kCFNumberSInt64Type: {
            const SInt64 v = n->floatType ? truncatedToSInt64(n->realValue) : n->integerValue;
            std::memcpy(valuePtr, &v, sizeof v);
            return !n->floatType;
        }
        case kCFNumberFloat32Type: {
            const auto v = Float32(n->realValue);
            std::memcpy(valuePtr, &v, sizeof v);
            return true;
        }
        case kCFNumberFloat64Type: {
            const Float64 v = n->realValue;
            std::memcpy(valuePtr, &v, sizeof v);
            return true;
        }
        default:
            return false;
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    const auto* n = castCFObject<__CFNumber>(number, kCFObjectNumber);
    return n && n->floatType;
}

// ---- booleans

namespace {

// Static objects must not reach delete; the immortal flag set by the __CFBoolean constructor keeps
// CFRelease from doing that.
const __CFBoolean trueObject(true);
const __CFBoolean falseObject(false);

}  // namespace

const CFBooleanRef kCFBooleanTrue = &trueObject;
const CFBooleanRef kCFBooleanFalse = &falseObject;

CFTypeID CFBooleanGetTypeID(void) {
    return kCFObjectBoolean;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    const auto* b = castCFObject<__CFBoolean>(boolean, kCFObjectBoolean);
    return b && b->value;
}

// ---- data

CFTypeID CFDataGetTypeID(void) {
    return kCFObjectData;
}

// Copies the bytes, so the caller's buffer may be reused afterwards. A null pointer is accepted
// only together with a length of 0.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    return new __CFData(std::vector<UInt8>(bytes, bytes + length));
}

CFIndex CFDataGetLength(CFDataRef theData) {
    const auto* data = castCFObject<__CFData>(theData, kCFObjectData);
    return data ? CFIndex(data->bytes.size()) : 0;
}

// The pointer belongs to the data object and holds until its release. For empty data it may be
// null, so take the size from CFDataGetLength.
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    const auto* data = castCFObject<__CFData>(theData, kCFObjectData);
    return data ? data->bytes.data() : nullptr;
}

// ---- arrays

CFTypeID CFArrayGetTypeID(void) {
    return kCFObjectArray;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks*) {
    // Null elements are refused, so a null from CFArrayGetValueAtIndex on a valid array means the
    // index was out of range. The sign of numValues is tested first because the search needs a
    // valid range.
    if (numValues < 0 || (!values && numValues > 0) ||
        std::find(values, values + numValues, nullptr) != values + numValues)
        return nullptr;
    std::vector<CFTypeRef> retained(values, values + numValues);
    for (CFTypeRef value : retained)
        CFRetain(value);
    return new __CFArray(std::move(retained));
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    const auto* a = castCFObject<__CFArray>(theArray, kCFObjectArray);
    return a ? CFIndex(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    const auto* a = castCFObject<__CFArray>(theArray, kCFObjectArray);
    // The negative test must precede the cast to size_t, which would turn -1 into a huge index.
    if (!a || idx < 0 || size_t(idx) >= a->values.size())
        return nullptr;
    return a->values[size_t(idx)];
}

// ---- dictionaries

CFTypeID CFDictionaryGetTypeID(void) {
    return kCFObjectDictionary;
}

// capacity just reserves space and sets no limit on later growth.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    auto* dictionary = new __CFDictionary();
    if (capacity > 0)
        dictionary->entries.reserve(size_t(capacity));
    return dictionary;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    const auto* d = castCFObject<__CFDictionary>(theDict, kCFObjectDictionary);
    return d ? CFIndex(d->entries.size()) : 0;
}

// Linear search in insertion order, so the cost grows with the number of entries. The value is
// borrowed: the caller must retain it to keep it past a replacement or the dictionary's release.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const auto* d = castCFObject<__CFDictionary>(theDict, kCFObjectDictionary);
    if (!d)
        return nullptr;
    for (const auto& entry : d->entries)
        if (CFEqual(entry.first, key))
            return entry.second;
    return nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
    // This works because CFDictionarySetValue refuses null values, so null can only mean that no
    // entry was found.
    return CFDictionaryGetValue(theDict, key) != nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    if (!castCFObject<__CFDictionary>(theDict, kCFObjectDictionary) || !key || !value)
        return;
    for (auto& entry : theDict->entries) {
        if (CFEqual(entry.first, key)) {
            // Retain before release: if the new value is the one already stored and this entry
            // holds its last reference, the opposite order would free it first. The existing key
            // object stays in place, and the key passed in is not retained.
            CFRetain(value);
            CFRelease(entry.second);
            entry.second = value;
            return;
        }
    }
    theDict->entries.emplace_back(key, value);  // retained only once stored
    CFRetain(key);
    CFRetain(value);
}

// Each array that is passed needs room for CFDictionaryGetCount elements, and either may be null.
// Index i refers to the same entry in both, and the references are borrowed.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    const auto* d = castCFObject<__CFDictionary>(theDict, kCFObjectDictionary);
    if (!d)
        return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys)
            keys[i] = d->entries[i].first;
        if (values)
            values[i] = d->entries[i].second;
    }
}
