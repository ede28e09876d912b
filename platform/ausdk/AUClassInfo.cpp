// The ClassInfo dictionary: the unit's identity, its preset name and a big-endian blob of
// every parameter value, written by SaveState and read back by RestoreState.
#include <cstring>
#include <memory>
#include <vector>

#include "AUBase.h"

namespace {

// The order here is the order of records in the blob. RestoreState doesn't use this table; it
// takes the scope from each record.
constexpr AudioUnitScope kSavedScopes[] = {kAudioUnitScope_Global, kAudioUnitScope_Input,
                                           kAudioUnitScope_Output};
constexpr size_t kRecordHeaderBytes = 12;  // scope, element, parameter count
constexpr size_t kParameterBytes = 8;      // ID, value bits

// Lets unique_ptr own Core Foundation references. unique_ptr skips its deleter for null, so
// CFRelease is not called on a null reference.
struct CFReleaser {
    void operator()(const void* cf) const { CFRelease(cf); }
};

// Shifting makes the byte order independent of the host: 0x3F800000, the bits of 1.0f, is appended
// as 3F 80 00 00.
void AppendBigEndian(std::vector<UInt8>& blob, UInt32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        blob.push_back(UInt8(value >> shift));
}

// Assembles the value byte by byte, so the pointer needs no alignment. The caller makes sure that
// four bytes are there.
UInt32 ReadBigEndian(const UInt8* bytes) {
    return UInt32(bytes[0]) << 24 | UInt32(bytes[1]) << 16 | UInt32(bytes[2]) << 8 | bytes[3];
}

// The dictionary's kCFType callbacks retain the number, so the local reference can be released on
// return.
void SetNumber(CFMutableDictionaryRef dictionary, CFStringRef key, SInt32 value) {
    std::unique_ptr<const void, CFReleaser> number(
        CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    CFDictionarySetValue(dictionary, key, number.get());
}

bool GetNumber(CFDictionaryRef dictionary, CFStringRef key, SInt32& value) {
    const void* number = CFDictionaryGetValue(dictionary, key);
    // The type is compared before the cast, because a property list may hold another kind of
    // object under the key. CFNumberGetValue also answers false when the number doesn't fit 32
    // bits.
    return CFGetTypeID(number) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &value);
}

// Whether the blob is a whole sequence of records, so the restore never reads past its end.
bool WellFormed(const UInt8* bytes, size_t length) {
    // An empty blob passes, which is what SaveState writes when no saved element has parameters.
    size_t at = 0;
    while (at < length) {
        if (length - at < kRecordHeaderBytes)
            return false;
        const UInt64 count = ReadBigEndian(bytes + at + 8);
        at += kRecordHeaderBytes;
        // Dividing the remaining bytes avoids a product that could overflow for a huge count. With
        // 20 bytes and a count of 2, (20 - 12) / 8 leaves room for one parameter, so the blob is
        // refused; 28 bytes would pass.
        if (count > (length - at) / kParameterBytes)
            return false;
        at += size_t(count) * kParameterBytes;
    }
    return true;
}

}  // namespace

// Each element with parameters becomes one record: a 12-byte header, then 8 bytes per parameter.
// RestoreState and WellFormed depend on this exact layout, so change all three together.
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    if (!outData)
        return paramErr;
    const ComponentDescription description = GetComponentDescription();
    // Owned here until release() hands the reference to the caller through outData, so an
    // exception on the way doesn't leak the dictionary.
    std::unique_ptr<__CFDictionary, CFReleaser> dictionary(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    SetNumber(dictionary.get(), CFSTR(kAUPresetVersionKey), 0);
    SetNumber(dictionary.get(), CFSTR(kAUPresetTypeKey), SInt32(description.componentType));
    SetNumber(dictionary.get(), CFSTR(kAUPresetSubtypeKey), SInt32(description.componentSubType));
    SetNumber(dictionary.get(), CFSTR(kAUPresetManufacturerKey),
              SInt32(description.componentManufacturer));

    std::vector<UInt8> blob;
    for (AudioUnitScope scopeID : kSavedScopes) {
        const AUScope& scope = GetScope(scopeID);
        for (UInt32 e = 0; e < scope.GetNumberOfElements(); ++e) {
            const AUElement* element = scope.GetElement(e);
            const UInt32 count = element->GetNumberOfParameters();
            if (count == 0)
                continue;
            AppendBigEndian(blob, scopeID);
            AppendBigEndian(blob, e);
            AppendBigEndian(blob, count);
            // Parameter IDs are taken to run from 0 to count - 1. The ID is still written beside
            // each value, and the restore goes by that stored ID.
            for (AudioUnitParameterID id = 0; id < count; ++id) {
                const AudioUnitParameterValue value = element->GetParameter(id);
                UInt32 bits;
                // Copies the float's bit pattern, so the value comes back exactly, with no
                // rounding through text or integers.
                std::memcpy(&bits, &value, sizeof bits);
                AppendBigEndian(blob, id);
                AppendBigEndian(blob, bits);
            }
        }
    }
    std::unique_ptr<const void, CFReleaser> data(
        CFDataCreate(nullptr, blob.data(), CFIndex(blob.size())));
    CFDictionarySetValue(dictionary.get(), CFSTR(kAUPresetDataKey), data.get());
    CFDictionarySetValue(dictionary.get(), CFSTR(kAUPresetNameKey), mCurrentPreset.presetName);
    *outData = dictionary.release();
    return noErr;
}

// Identity and blob layout are checked before the first SetParameter, so a state refused by these
// checks leaves the parameters and the current preset as they were.
OSStatus AUBase::RestoreState(CFPropertyListRef inData) {
    if (CFGetTypeID(inData) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    const auto dictionary = static_cast<CFDictionaryRef>(inData);
    if (CFDictionaryContainsKey(dictionary, CFSTR(kAUPresetPartKey)))
        return kAudioUnitErr_InvalidPropertyValue;

    const ComponentDescription description = GetComponentDescription();
    SInt32 version = -1;
    SInt32 subtype = 0;
    SInt32 manufacturer = 0;
    // The codes were stored as signed 32-bit numbers; casting back to OSType restores the same
    // bits for the comparison with this unit's own description.
    if (!GetNumber(dictionary, CFSTR(kAUPresetVersionKey), version) || version != 0 ||
        !GetNumber(dictionary, CFSTR(kAUPresetSubtypeKey), subtype) ||
        OSType(subtype) != description.componentSubType ||
        !GetNumber(dictionary, CFSTR(kAUPresetManufacturerKey), manufacturer) ||
        OSType(manufacturer) != description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;

    // The data entry is optional: without it the parameters keep their values and only the preset
    // changes.
    if (const void* data = CFDictionaryGetValue(dictionary, CFSTR(kAUPresetDataKey))) {
        if (CFGetTypeID(data) != CFDataGetTypeID())
            return kAudioUnitErr_InvalidPropertyValue;
        const UInt8* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data));
        const size_t length = size_t(CFDataGetLength(static_cast<CFDataRef>(data)));
        if (!WellFormed(bytes, length))
            return kAudioUnitErr_InvalidPropertyValue;
        // The header step and the inner loop together advance by exactly one record, for example
        // 12 + 2 * 8 = 28 bytes for two parameters. WellFormed has already shown that the last
        // record ends at length.
        for (size_t at = 0; at < length;) {
            // GetScope throws for a scope the unit doesn't have, which ends the restore with
            // earlier records already applied.
            AUScope& scope = GetScope(ReadBigEndian(bytes + at));
            AUElement* element = scope.GetElement(ReadBigEndian(bytes + at + 4));
            const UInt32 count = ReadBigEndian(bytes + at + 8);
            at += kRecordHeaderBytes;
            if (!element)
                break;  // saved by a unit with more elements: keep what fits
            for (UInt32 i = 0; i < count; ++i, at += kParameterBytes) {
                const UInt32 bits = ReadBigEndian(bytes + at + 4);
                AudioUnitParameterValue value;
                std::memcpy(&value, &bits, sizeof value);
                element->SetParameter(ReadBigEndian(bytes + at), value);
            }
        }
    }

    // The restored preset gets number -1, the value mCurrentPreset also starts with, so it isn't
    // taken for a factory preset. A name entry that isn't a string is passed on as null.
    const void* name = CFDictionaryGetValue(dictionary, CFSTR(kAUPresetNameKey));
    SetPresentPreset(
        -1, CFGetTypeID(name) == CFStringGetTypeID() ? static_cast<CFStringRef>(name) : nullptr);
    return noErr;
}
