// A table of stand-ins for the image's imports, by C name.
#pragma once

#include <cstddef>
#include <string_view>

namespace macholoader {

struct Shim {
    std::string_view name;
    void* address;
};

// A function's address as an entry of a table.
template <typename F>
void* shimAddress(F* function) {
    return reinterpret_cast<void*>(function);
}

// The address of the entry called name, or null.
template <size_t N>
void* findShim(const Shim (&table)[N], std::string_view name) {
    for (const Shim& shim : table)
        if (shim.name == name)
            return shim.address;
    return nullptr;
}

}  // namespace macholoader
