// Builds the x86_64 request block of one component call: the instance in params[0], then
// one 8-byte slot per argument holding the value in its low bytes. Not a system header: the
// stand-in's host calls and our SDK's plug-in interface both build requests with it.
#pragma once

#include <CoreServices/Components.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

template <size_t ArgumentCount>
class ComponentRequest {
public:
    template <typename... Arguments>
    ComponentRequest(SInt16 selector, ComponentInstance instance, Arguments... arguments) {
        static_assert(sizeof...(Arguments) == ArgumentCount, "one slot per argument");
        mBlock.flags = 0;
        mBlock.paramSize = UInt8(ArgumentCount * sizeof(long));
        mBlock.what = selector;
        mBlock.padding = 0;
        std::memset(mBlock.params, 0, sizeof mBlock.params);
        mBlock.params[0] = reinterpret_cast<long>(instance);
        [[maybe_unused]] size_t slot = 1;
        (store(slot++, arguments), ...);
    }

    ComponentParameters* parameters() { return reinterpret_cast<ComponentParameters*>(&mBlock); }

private:
    template <typename T>
    void store(size_t slot, T value) {
        static_assert(sizeof(T) <= sizeof(long) && std::is_trivially_copyable<T>::value,
                      "one slot holds one argument");
        std::memcpy(&mBlock.params[slot], &value, sizeof(T));
    }

    // Laid out as ComponentParameters with room for every slot.
#pragma pack(push, 2)
    struct Block {
        UInt8 flags;
        UInt8 paramSize;
        SInt16 what;
        UInt32 padding;
        long params[ArgumentCount + 1];
    } mBlock;
#pragma pack(pop)
    static_assert(offsetof(Block, params) == offsetof(ComponentParameters, params),
                  "request block layout");
};
