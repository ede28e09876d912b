// The object layouts behind the opaque Core Foundation references.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The tag each object stores in typeID. castCFObject, CFEqual and the property list writer pick
// the concrete struct from it, so a wrong tag would make their static_casts read another type's
// layout.
enum CFObjectType : CFTypeID {
    kCFObjectString = 1,
    kCFObjectNumber = 2,
    kCFObjectData = 3,
    kCFObjectDictionary = 4,
    kCFObjectArray = 5,
    kCFObjectBoolean = 6,
};

// Common head of the objects. A CFTypeRef is an untyped pointer that gets cast straight to
// __CFObject, so derived structs must keep this as their first and only base. The destructor is
// virtual because CFRelease deletes through this type. The count starts at 1, which is the
// creator's own reference.
struct __CFObject {
    explicit __CFObject(CFTypeID type, bool isImmortal = false)
        : typeID(type), immortal(isImmortal) {}
    virtual ~__CFObject() = default;

    const CFTypeID typeID;
    const bool immortal;  // constant strings: retain and release do nothing
    std::atomic<CFIndex> retainCount{1};
};

struct __CFString : __CFObject {
    __CFString(std::string value, bool isImmortal)
        : __CFObject(kCFObjectString, isImmortal), text(std::move(value)) {}
    const std::string text;
};

struct __CFBoolean : __CFObject {
    explicit __CFBoolean(bool isTrue) : __CFObject(kCFObjectBoolean, true), value(isTrue) {}
    const bool value;
};

// An integer keeps its exact value in integerValue and a rounded double in realValue. A float type
// keeps integerValue at 0, so readers must check floatType first.
struct __CFNumber : __CFObject {
    __CFNumber(bool isFloat, int64_t integer, double real)
        : __CFObject(kCFObjectNumber), floatType(isFloat), integerValue(integer), realValue(real) {}
    const bool floatType;
    const int64_t integerValue;
    const double realValue;
};

struct __CFData : __CFObject {
    explicit __CFData(std::vector<UInt8> value)
        : __CFObject(kCFObjectData), bytes(std::move(value)) {}
    const std::vector<UInt8> bytes;
};

struct __CFDictionary : __CFObject {
    __CFDictionary() : __CFObject(kCFObjectDictionary) {}
    ~__CFDictionary() override;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // both retained
};

// The constructor takes over references that the caller has already retained; it adds none itself.
struct __CFArray : __CFObject {
    explicit __CFArray(std::vector<CFTypeRef> retained)
        : __CFObject(kCFObjectArray), values(std::move(retained)) {}
    ~__CFArray() override;
    const std::vector<CFTypeRef> values;  // each retained
};

// Null if cf is null or not of the given type.
template <typename Object>
const Object* castCFObject(CFTypeRef cf, CFTypeID type) {
    const auto* object = static_cast<const __CFObject*>(cf);
    return object && object->typeID == type ? static_cast<const Object*>(object) : nullptr;
}
