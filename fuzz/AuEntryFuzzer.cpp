// The Audio Unit component entry as a host's Component Manager reaches it: request blocks with
// any selector, property, scope, element and data size, whose pointers are what the interface
// allows (buffers of exactly the declared size, the caller's size word, valid Core Foundation
// objects, callbacks and units where a property carries them, valid render buffer lists).
// Open and close frame each input; whatever the unit hands out is released as a host must.
#include <fuzzer/FuzzedDataProvider.h>

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AuPlugin.h"
#include "BuiltAuModule.h"

namespace {

using tolvanexa::hosting::AuComponent;

// Set once by LLVMFuzzerInitialize; every input opens its two units from it.
const AuComponent* component = nullptr;
// Points to a local of LLVMFuzzerTestOneInput, so requests and callbacks draw from the same bytes
// in the order they happen to run.
FuzzedDataProvider* current = nullptr;  // the input being run, for the callbacks

// One request block with room for every argument slot.
#pragma pack(push, 2)
struct Request {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    // The fields before it take 4 bytes, and with packing of 2 an eight-byte long could start
    // right there. This field moves params on to offset 8.
    UInt32 padding;
    long params[8];
};
#pragma pack(pop)
// The block is cast to ComponentParameters when sent, so the arguments must start at the same
// offset in both.
static_assert(offsetof(Request, params) == offsetof(ComponentParameters, params), "layout");

// Builds a block with the unit in slot 0 and the arguments after it in the order of the arg calls,
// then sends it. Seven arguments fit; the longest request here, render, has five.
class RequestBuilder {
public:
    RequestBuilder(SInt16 selector, AudioUnit unit) {
        // Clears every slot, since arg writes only as many bytes as its value has.
        std::memset(&block, 0, sizeof block);
        block.what = selector;
        block.params[0] = reinterpret_cast<long>(unit);
    }
    template <typename T>
    RequestBuilder& arg(T value) {
        static_assert(sizeof(T) <= sizeof(long), "one slot per argument");
        std::memcpy(&block.params[slots], &value, sizeof value);
        // Taken before slots moves on, so it counts the arguments without the unit: with
        // eight-byte slots, three arguments give 24. A request without arguments keeps 0.
        block.paramSize = UInt8(slots * sizeof(long));
        ++slots;
        return *this;
    }
    // Goes straight to the dispatcher, past the AudioUnit call wrappers. Pointers passed as
    // arguments need to stay valid only until this returns, unless the unit is meant to keep them.
    OSStatus send() {
        return CallComponentDispatch(reinterpret_cast<ComponentParameters*>(&block));
    }

private:
    Request block;
    // Slot 0 already holds the unit.
    size_t slots = 1;
};

// Render thread: the unit pulls its input into its own buffers (or, given none, into ours).
OSStatus supplyInput(void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                     UInt32 frames, AudioBufferList* list) {
    // 65536 samples shared by all calls, so two buffers that arrive without memory are given the
    // same block.
    static std::vector<Float32> spare(1 << 16);
    FuzzedDataProvider& data = *current;
    // One draw in sixteen fails the pull. A spent input yields the lowest value of a range, here
    // 0, so once the bytes run out every pull ends here.
    if (data.ConsumeIntegralInRange<int>(0, 15) == 0)
        return data.ConsumeIntegral<OSStatus>();  // an upstream failure
    if (flags && data.ConsumeBool())
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
    // One finite value, up to the largest float, serves all buffers of the call.
    const Float32 value = data.ConsumeFloatingPoint<Float32>();
    AudioBuffer* buffers = list->mBuffers;
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        // Supplies memory and a size that fits both the request and the spare block: 512 frames of
        // 2 channels give 4096 bytes.
        if (!buffers[b].mData) {
            buffers[b].mData = spare.data();
            buffers[b].mDataByteSize =
                std::min<UInt32>(UInt32(spare.size() * sizeof(Float32)),
                                 frames * buffers[b].mNumberChannels * UInt32(sizeof(Float32)));
        }
        // Only whole floats are written, however many bytes the buffer declares. Neighbours get
        // opposite signs: sample 0 is -value, sample 1 is value.
        const size_t count = buffers[b].mDataByteSize / sizeof(Float32);
        Float32* samples = static_cast<Float32*>(buffers[b].mData);
        for (size_t i = 0; i < count; ++i)
            samples[i] = (i & 1) ? value : -value;
    }
    return noErr;
}

// Render thread, before and after each render: a host's notification may rewrite the flags
// and the list it is shown, within the list's memory, and answer anything.
OSStatus renderNotify(void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                      UInt32, AudioBufferList* list) {
    FuzzedDataProvider& data = *current;
    // Seven calls in eight change nothing, so that most renders run their normal course.
    if (data.ConsumeIntegralInRange<int>(0, 7) != 0)
        return noErr;
    *flags = data.ConsumeIntegral<AudioUnitRenderActionFlags>();
    // With no buffers, the index range below would wrap around to the largest UInt32.
    if (list->mNumberBuffers > 0) {
        AudioBuffer* buffers = list->mBuffers;
        switch (data.ConsumeIntegralInRange<int>(0, 2)) {
            case 0:
                // The count only ever falls, so the list never claims entries beyond its memory.
                list->mNumberBuffers -= 1;
                break;
            case 1: {
                AudioBuffer& buffer =
                    buffers[data.ConsumeIntegralInRange<UInt32>(0, list->mNumberBuffers - 1)];
                // The size too can only shrink, and it need not stay a multiple of four bytes.
                buffer.mDataByteSize = data.ConsumeIntegralInRange<UInt32>(0, buffer.mDataByteSize);
                break;
            }
            default:
                break;
        }
    }
    return data.ConsumeIntegral<OSStatus>();
}

// Does nothing when called; the requests need only its address, to add and remove it.
void propertyListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}

// Core Foundation objects a host may hand over, each owned by the input's keeper.
class Objects {
public:
    // Drops the one reference held per object. This must run after the units are closed, which the
    // inner block of LLVMFuzzerTestOneInput ensures.
    ~Objects() {
        for (CFTypeRef object : owned)
            CFRelease(object);
    }
    // Takes over the reference that a Create call returned, so the caller must not release it.
    // Null passes through without being recorded.
    CFTypeRef keep(CFTypeRef object) {
        if (object)
            owned.push_back(object);
        return object;
    }
    // Takes up to 24 characters, cut at the first zero byte by c_str. Bytes that are not valid
    // UTF-8 make the result null.
    CFStringRef string(FuzzedDataProvider& data) {
        const std::string text = data.ConsumeRandomLengthString(24);
        return static_cast<CFStringRef>(
            keep(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8)));
    }
    CFTypeRef number(FuzzedDataProvider& data) {
        // Half the numbers come from -1 to 2, so that small values turn up often among the full
        // 32-bit range.
        const SInt32 value = data.ConsumeBool() ? data.ConsumeIntegralInRange<SInt32>(-1, 2)
                                                : data.ConsumeIntegral<SInt32>();
        return keep(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    }
    // The length is what ConsumeBytes returned, which falls short of the number asked for when the
    // input runs out.
    CFTypeRef blob(FuzzedDataProvider& data) {
        const std::vector<UInt8> bytes =
            data.ConsumeBytes<UInt8>(data.ConsumeIntegralInRange<size_t>(0, 64));
        return keep(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
    }
    // A ClassInfo-like dictionary: the right keys with values of random types and content.
    CFTypeRef dictionary(FuzzedDataProvider& data) {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        // The dictionary retains its keys and values through the CFType callbacks, so the keeper
        // can release everything in order of creation.
        keep(dict);
        const char* keys[] = {kAUPresetVersionKey,      kAUPresetTypeKey, kAUPresetSubtypeKey,
                              kAUPresetManufacturerKey, kAUPresetDataKey, kAUPresetNameKey,
                              kAUPresetPartKey};
        for (const char* key : keys) {
            // One key in four is left out, so the unit also meets incomplete dictionaries.
            if (data.ConsumeIntegralInRange<int>(0, 3) == 0)
                continue;
            // The key constants are C strings, while the dictionary needs CFString keys.
            CFStringRef name = static_cast<CFStringRef>(
                keep(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8)));
            CFDictionarySetValue(dict, name, any(data, 1));
        }
        return dict;
    }
    // Depth 0 may choose a dictionary; its values are drawn at depth 1, where the range ends at 2
    // and shuts that case out. Dictionaries therefore never nest.
    CFTypeRef any(FuzzedDataProvider& data, int depth = 0) {
        switch (data.ConsumeIntegralInRange<int>(0, depth > 0 ? 2 : 3)) {
            case 0:
                return string(data);
            case 1:
                return number(data);
            case 2:
                return blob(data);
            default:
                return dictionary(data);
        }
    }

private:
    std::vector<CFTypeRef> owned;
};

// The two units opened for an input, and the target's state from before the requests. The target
// receives all the requests.
struct Units {
    AudioUnit target = nullptr;
    AudioUnit source = nullptr;  // what a connection may name
    // Owned here, not by Objects, and released once both units are closed.
    CFPropertyListRef savedState = nullptr;
};

// Pointer fields of property data: offsets and what must be there.
enum class Carried { kNothing, kObject, kString, kUnit, kCallback, kFloatPointer };
struct PointerField {
    size_t offset;
    Carried kind;
};

// Lists the fields that propertyData must overwrite, since random bytes there would be followed as
// addresses. Properties not listed carry plain data.
std::vector<PointerField> pointersIn(AudioUnitPropertyID id) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            return {{0, Carried::kObject}};
        case kAudioUnitProperty_MakeConnection:
            return {{0, Carried::kUnit}};
        case kAudioUnitProperty_SetRenderCallback:
            // The refCon is set to null, which suits supplyInput because it ignores that argument.
            return {{offsetof(AURenderCallbackStruct, inputProc), Carried::kCallback},
                    {offsetof(AURenderCallbackStruct, inputProcRefCon), Carried::kNothing}};
        case kAudioUnitProperty_ContextName:
        case kAudioUnitProperty_ElementName:
            return {{0, Carried::kString}};
        case kAudioUnitProperty_PresentPreset:
            return {{offsetof(AUPreset, presetName), Carried::kString}};
        case kAudioUnitProperty_ParameterStringFromValue:
            // Offsets for eight-byte pointers: the 4-byte parameter ID is padded to 8, the value
            // pointer follows, and the returned string sits at 16, starting out null.
            return {{8, Carried::kFloatPointer}, {16, Carried::kNothing}};
        case kAudioUnitProperty_ParameterValueFromString:
            return {{8, Carried::kString}};
        default:
            return {};
    }
}

// Property data of the given size: random bytes, with valid pointers wherever the interface
// puts one.
std::vector<unsigned char> propertyData(FuzzedDataProvider& data, AudioUnitPropertyID id,
                                        size_t size, Objects& objects, const Units& units) {
    // ConsumeBytes may return fewer bytes than asked; resize fills the rest with zeros, so the
    // block has exactly the declared size.
    std::vector<unsigned char> bytes = data.ConsumeBytes<unsigned char>(size);
    bytes.resize(size);
    // Static, because its address goes into the returned data and is used after this function
    // ends.
    static Float32 someValue = 0.5f;
    for (const PointerField& field : pointersIn(id)) {
        // A field that does not fit whole is skipped. With 12 bytes for ParameterStringFromValue,
        // the first pointer would end at 16, so neither is written.
        if (field.offset + sizeof(void*) > size)
            continue;
        const void* pointer = nullptr;
        switch (field.kind) {
            case Carried::kObject:
                pointer =
                    data.ConsumeBool() && units.savedState ? units.savedState : objects.any(data);
                break;
            case Carried::kString:
                pointer = data.ConsumeBool() ? objects.string(data) : nullptr;
                break;
            case Carried::kUnit:
                // A null source is the interface's way to ask for a disconnection.
                pointer = data.ConsumeBool() ? units.source : nullptr;
                break;
            case Carried::kCallback:
                pointer =
                    data.ConsumeBool() ? reinterpret_cast<const void*>(&supplyInput) : nullptr;
                break;
            case Carried::kFloatPointer:
                pointer = &someValue;
                break;
            case Carried::kNothing:
                break;
        }
        // Null is written as well, so no random address remains in a field that fits.
        std::memcpy(bytes.data() + field.offset, &pointer, sizeof pointer);
    }
    // A unit allocates what the host asks for when it initialises: slices and channel counts
    // stay within what hosts use, or the run only measures the machine's memory.
    const auto bound = [&bytes](size_t offset, UInt32 largest) {
        // A block too short to hold the field is left as it is.
        if (offset + sizeof(UInt32) > bytes.size())
            return;
        UInt32 value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        // The remainder keeps the range from 0 to largest: with 8192, a value of 10000 becomes
        // 1807 and 8192 stays 8192.
        value %= largest + 1;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    };
    if (id == kAudioUnitProperty_MaximumFramesPerSlice)
        bound(0, 8192);
    if (id == kAudioUnitProperty_StreamFormat)
        bound(offsetof(AudioStreamBasicDescription, mChannelsPerFrame), 16);
    return bytes;
}

// What a successful get hands to the caller to release, at which offset.
struct Owned {
    // Byte offset of a Core Foundation reference within the returned data.
    size_t offset;
};

// The counterpart of pointersIn for returned data. It applies only after a get that succeeded.
std::vector<Owned> ownedIn(AudioUnitPropertyID id, const std::vector<unsigned char>& data) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_FactoryPresets:
        case kAudioUnitProperty_ParameterValueStrings:
        case kAudioUnitProperty_ContextName:
        case kAudioUnitProperty_ElementName:
            return {{0}};
        case kAudioUnitProperty_PresentPreset:
            return {{offsetof(AUPreset, presetName)}};
        case kAudioUnitProperty_ParameterStringFromValue:
            return {{16}};
        case kAudioUnitProperty_ParameterInfo: {
            AudioUnitParameterInfo info;
            // The flags decide who owns the name, so a buffer too short for the whole structure
            // yields nothing to release.
            if (data.size() < sizeof info)
                return {};
            std::memcpy(&info, data.data(), sizeof info);
            // Without this flag the name still belongs to the unit, and releasing it would take a
            // reference the caller was never given.
            if (info.flags & kAudioUnitParameterFlag_CFNameRelease)
                return {{offsetof(AudioUnitParameterInfo, cfNameString)}};
            return {};
        }
        default:
            return {};
    }
}

// Seven draws in eight stay among the low IDs, where requests reach property code; the eighth
// takes any 32-bit value. The scope and element helpers use the same odds.
AudioUnitPropertyID propertyId(FuzzedDataProvider& data) {
    return data.ConsumeIntegralInRange<int>(0, 7) != 0
               ? data.ConsumeIntegralInRange<AudioUnitPropertyID>(0, 60)
               : data.ConsumeIntegral<AudioUnitPropertyID>();
}

AudioUnitScope scopeOf(FuzzedDataProvider& data) {
    return data.ConsumeIntegralInRange<int>(0, 7) != 0
               ? data.ConsumeIntegralInRange<AudioUnitScope>(0, 8)
               : data.ConsumeIntegral<AudioUnitScope>();
}

AudioUnitElement elementOf(FuzzedDataProvider& data) {
    return data.ConsumeIntegralInRange<int>(0, 7) != 0
               ? data.ConsumeIntegralInRange<AudioUnitElement>(0, 5)
               : data.ConsumeIntegral<AudioUnitElement>();
}

// Asks for a property with a buffer of the declared size, checks the size that comes back, and
// releases the references the answer hands over.
void getProperty(FuzzedDataProvider& data, AudioUnit unit, Objects& objects, const Units& units) {
    const AudioUnitPropertyID id = propertyId(data);
    const AudioUnitScope scope = scopeOf(data);
    const AudioUnitElement element = elementOf(data);
    const size_t size = data.ConsumeIntegralInRange<size_t>(0, 200);
    // In-out properties carry the caller's part in the buffer too.
    std::vector<unsigned char> buffer = propertyData(data, id, size, objects, units);
    buffer.reserve(1);  // a buffer of size 0 is still an address, not a size query
    // Goes in as the room in the buffer and comes back as the bytes written.
    UInt32 ioSize = UInt32(size);
    // One request in five passes no buffer, which asks only for the size; below, one in sixteen
    // passes no size word.
    const bool sizeQuery = data.ConsumeIntegralInRange<int>(0, 4) == 0;
    const bool noSizeWord = data.ConsumeIntegralInRange<int>(0, 15) == 0;
    const OSStatus result = RequestBuilder(kAudioUnitGetPropertySelect, unit)
                                .arg(id)
                                .arg(scope)
                                .arg(element)
                                .arg(sizeQuery ? nullptr : static_cast<void*>(buffer.data()))
                                .arg(noSizeWord ? nullptr : &ioSize)
                                .send();
    // In these cases no reference was handed over, or there is no buffer or reported size to find
    // it by.
    if (result != noErr || sizeQuery || noSizeWord)
        return;
    if (ioSize > size)
        __builtin_trap();  // wrote, or claims to have written, past the caller's buffer
    for (const Owned& owned : ownedIn(id, buffer)) {
        // Past the reported size the buffer still holds what propertyData put there, which may
        // belong to Objects, and releasing it here would release it twice. For an offset of 16,
        // ioSize must reach 24.
        if (owned.offset + sizeof(CFTypeRef) > ioSize)
            continue;
        CFTypeRef object;
        std::memcpy(&object, buffer.data() + owned.offset, sizeof object);
        // CFRelease crashes on null, and a unit may leave the field empty.
        if (object)
            CFRelease(object);
    }
}

void setProperty(FuzzedDataProvider& data, AudioUnit unit, Objects& objects, const Units& units) {
    const AudioUnitPropertyID id = propertyId(data);
    const AudioUnitScope scope = scopeOf(data);
    const AudioUnitElement element = elementOf(data);
    const size_t size = data.ConsumeIntegralInRange<size_t>(0, 120);
    // Objects placed in the data live on in the keeper after this call, while the bytes themselves
    // go when it returns.
    std::vector<unsigned char> bytes = propertyData(data, id, size, objects, units);
    // Gives an empty block a real address, so that a null block comes only from the choice below.
    bytes.reserve(1);
    // A null block with size 0 asks to remove the value.
    const void* block = bytes.empty() && data.ConsumeBool() ? nullptr : bytes.data();
    RequestBuilder(kAudioUnitSetPropertySelect, unit)
        .arg(id)
        .arg(scope)
        .arg(element)
        .arg(block)
        .arg(UInt32(size))
        .send();
}

// Renders into a list whose buffer count, channels, sizes and memory vary separately, so they need
// not match the unit's format or the frame count.
void render(FuzzedDataProvider& data, AudioUnit unit) {
    const UInt32 frames = data.ConsumeBool() ? data.ConsumeIntegralInRange<UInt32>(0, 1200)
                                             : data.ConsumeIntegralInRange<UInt32>(0, 5000);
    const UInt32 bufferCount = data.ConsumeIntegralInRange<UInt32>(0, 4);
    // AudioBufferList declares a single buffer, so room for four is allocated by hand. The
    // trailing parentheses zero it, which leaves mData null until set.
    std::unique_ptr<unsigned char[]> listMemory(
        new unsigned char[offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * 4]());
    auto* list = reinterpret_cast<AudioBufferList*>(listMemory.get());
    list->mNumberBuffers = bufferCount;
    std::vector<std::vector<Float32>> storage(bufferCount);
    AudioBuffer* buffers = list->mBuffers;
    for (UInt32 b = 0; b < bufferCount; ++b) {
        buffers[b].mNumberChannels = data.ConsumeIntegralInRange<UInt32>(0, 3);
        const bool exact = data.ConsumeBool();
        // An exact buffer holds the whole slice: 512 frames of 2 channels make 1024 samples, or
        // 4096 bytes. The others get a size unrelated to the frames.
        const size_t samples = exact ? size_t(frames) * buffers[b].mNumberChannels
                                     : data.ConsumeIntegralInRange<size_t>(0, 4096);
        buffers[b].mDataByteSize = UInt32(samples * sizeof(Float32));
        // One buffer in four keeps a null mData beside its declared size, as when a host leaves
        // the memory to the unit.
        if (data.ConsumeIntegralInRange<int>(0, 3) != 0) {
            // At least one sample, so that a buffer of size 0 still has an address.
            storage[b].resize(samples == 0 ? 1 : samples);
            buffers[b].mData = storage[b].data();
        }
    }
    AudioUnitRenderActionFlags flags =
        data.ConsumeBool() ? 0 : data.ConsumeIntegral<AudioUnitRenderActionFlags>();
    AudioTimeStamp timeStamp{};
    // Any finite time can come up, negative and huge ones included.
    timeStamp.mSampleTime = data.ConsumeFloatingPoint<Float64>();
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    RequestBuilder(kAudioUnitRenderSelect, unit)
        .arg(data.ConsumeIntegralInRange<int>(0, 7) != 0 ? &flags : nullptr)
        .arg(static_cast<const AudioTimeStamp*>(&timeStamp))
        .arg(data.ConsumeIntegralInRange<UInt32>(0, 2))
        .arg(frames)
        .arg(list)
        .send();
}

void scheduleParameters(FuzzedDataProvider& data, AudioUnit unit) {
    std::vector<AudioUnitParameterEvent> events(data.ConsumeIntegralInRange<size_t>(0, 4));
    for (AudioUnitParameterEvent& event : events) {
        event.scope = scopeOf(data);
        event.element = elementOf(data);
        event.parameter = data.ConsumeIntegralInRange<AudioUnitParameterID>(0, 5);
        // Immediate and ramped events are 1 and 2, so 0 and 3 try types outside the defined ones.
        event.eventType = data.ConsumeIntegralInRange<AUParameterEventType>(0, 3);
        const std::vector<unsigned char> values =
            data.ConsumeBytes<unsigned char>(sizeof event.eventValues);
        // A spent input gives an empty vector, whose data may be null and must not reach memcpy.
        // Bytes not supplied stay zero, as the vector initialised them.
        if (!values.empty())
            std::memcpy(&event.eventValues, values.data(), values.size());
    }
    RequestBuilder(kAudioUnitScheduleParametersSelect, unit)
        .arg(static_cast<const AudioUnitParameterEvent*>(events.empty() ? nullptr : events.data()))
        .arg(UInt32(events.size()))
        .send();
}

// Draws one of 17 cases and sends a single request to the target. Getting, setting, property
// listeners and rendering own two cases each and so come up twice as often as the rest.
void oneRequest(FuzzedDataProvider& data, const Units& units, Objects& objects) {
    AudioUnit unit = units.target;
    switch (data.ConsumeIntegralInRange<int>(0, 16)) {
        case 0:
            RequestBuilder(kAudioUnitInitializeSelect, unit).send();
            break;
        case 1:
            RequestBuilder(kAudioUnitUninitializeSelect, unit).send();
            break;
        // The two output pointers are dropped independently, each half of the time.
        case 2: {
            UInt32 size = 0;
            Boolean writable = false;
            RequestBuilder(kAudioUnitGetPropertyInfoSelect, unit)
                .arg(propertyId(data))
                .arg(scopeOf(data))
                .arg(elementOf(data))
                .arg(data.ConsumeBool() ? &size : nullptr)
                .arg(data.ConsumeBool() ? &writable : nullptr)
                .send();
            break;
        }
        case 3:
        case 4:
            getProperty(data, unit, objects, units);
            break;
        case 5:
        case 6:
            setProperty(data, unit, objects, units);
            break;
        case 7: {
            AudioUnitParameterValue value = 0.0f;
            RequestBuilder(kAudioUnitGetParameterSelect, unit)
                .arg(data.ConsumeIntegralInRange<AudioUnitParameterID>(0, 6))
                .arg(scopeOf(data))
                .arg(elementOf(data))
                .arg(data.ConsumeBool() ? &value : nullptr)
                .send();
            break;
        }
        case 8:
            // The buffer offset may lie beyond the slice that the next render asks for.
            RequestBuilder(kAudioUnitSetParameterSelect, unit)
                .arg(data.ConsumeIntegralInRange<AudioUnitParameterID>(0, 6))
                .arg(scopeOf(data))
                .arg(elementOf(data))
                .arg(data.ConsumeFloatingPoint<AudioUnitParameterValue>())
                .arg(data.ConsumeIntegralInRange<UInt32>(0, 2000))
                .send();
            break;
        case 9:
            RequestBuilder(kAudioUnitResetSelect, unit)
                .arg(scopeOf(data))
                .arg(elementOf(data))
                .send();
            break;
        case 10:
        case 11: {
            // Adding and removing both pass null user data, so a removal can match an earlier
            // addition of the same property.
            const bool add = data.ConsumeBool();
            RequestBuilder(add ? kAudioUnitAddPropertyListenerSelect
                               : kAudioUnitRemovePropertyListenerWithUserDataSelect,
                           unit)
                .arg(propertyId(data))
                .arg(data.ConsumeBool() ? &propertyListener : nullptr)
                .arg(static_cast<void*>(nullptr))
                .send();
            break;
        }
        case 12: {
            // Few refCons, so pairs come again and the unit's list can fill.
            const bool add = data.ConsumeBool();
            // The refCon is a small number in place of an address; renderNotify ignores it, so
            // nothing here dereferences it.
            RequestBuilder(
                add ? kAudioUnitAddRenderNotifySelect : kAudioUnitRemoveRenderNotifySelect, unit)
                .arg(data.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &renderNotify)
                .arg(reinterpret_cast<void*>(data.ConsumeIntegralInRange<uintptr_t>(0, 40)))
                .send();
            break;
        }
        case 13:
            scheduleParameters(data, unit);
            break;
        case 14:
        case 15:
            render(data, unit);
            break;
        default: {
            // Version, can-do, and selectors that name no request with arguments: their one
            // argument slot holds a number, never an address.
            const SInt16 selectors[] = {kComponentVersionSelect,
                                        kComponentCanDoSelect,
                                        0,
                                        8,
                                        12,
                                        13,
                                        22,
                                        40,
                                        SInt16(data.ConsumeIntegralInRange<int>(50, 32767))};
            // The ninth entry is drawn each time the array is built, whichever entry is then
            // picked.
            RequestBuilder(data.PickValueInArray(selectors), unit)
                .arg(data.ConsumeIntegral<SInt16>())
                .send();
            break;
        }
    }
}

// An initialised unit with an input callback: the usual start, which a fuzz input may skip.
void standardSetup(AudioUnit unit) {
    const AURenderCallbackStruct callback = {supplyInput, nullptr};
    // The callback goes in before initialising, so the unit has an input from its first render.
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                         &callback, sizeof callback);
    AudioUnitInitialize(unit);
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    component = new AuComponent(tolvanexa::hosting::chosenAuModule());  // kept for the whole run
    return 0;
}

// Opens two units, sets up the source and perhaps the target, saves the target's state, then sends
// requests until the bytes are spent. The units are closed before anything they may refer to is
// released.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    // Must be set before a unit can render, since the callbacks read through it.
    current = &data;
    Units units;
    // A unit that fails to open is reported as a crash, not skipped.
    if (OpenAComponent(component->component(), &units.target) != noErr ||
        OpenAComponent(component->component(), &units.source) != noErr)
        __builtin_trap();
    standardSetup(units.source);
    // Half the inputs leave the target uninitialised and without a callback, so requests also
    // arrive in that condition.
    if (data.ConsumeBool())
        standardSetup(units.target);
    UInt32 stateSize = sizeof units.savedState;
    // The get hands over a reference, which propertyData can later offer back as a preset to
    // restore.
    AudioUnitGetProperty(units.target, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                         &units.savedState, &stateSize);
    {
        Objects objects;
        // Each request consumes at least the byte that chooses its case, so the loop ends.
        while (data.remaining_bytes() > 0)
            oneRequest(data, units, objects);
        // Close the unit before the objects it may still hold go.
        CloseComponent(units.target);
        // Closed after the target, which may still be connected to it.
        CloseComponent(units.source);
    }
    CFRelease(units.savedState);
    return 0;
}
