#include "ResourceFile.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tolvanexa::macbundle {

namespace {

constexpr uint32_t kDataOffset = 256;     // header, then the system's and application's bytes
constexpr uint16_t kTypeListOffset = 28;  // in the map: header copy, next map, file, attributes
constexpr uint16_t kNoName = 0xFFFF;
constexpr size_t kReferenceSize = 12;
constexpr size_t kTypeEntrySize = 8;

void putU32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (24 - 8 * i));
}

void putU16(Bytes& out, size_t at, uint16_t value) {
    out[at] = uint8_t(value >> 8);
    out[at + 1] = uint8_t(value);
}

uint16_t checked16(size_t value, const char* what) {
    if (value > 0xFFFF)
        throw std::length_error(what);
    return uint16_t(value);
}

}  // namespace

void appendU16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void appendU32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void ResourceFile::add(uint32_t type, int16_t id, Bytes data, std::string name) {
    if (name.size() > 255)
        throw std::length_error("a resource name is a Pascal string of at most 255 bytes");
    mResources.push_back({type, id, std::move(data), std::move(name)});
}

Bytes ResourceFile::bytes() const {
    std::map<uint32_t, std::map<int16_t, const Resource*>> byType;
    for (const Resource& resource : mResources)
        if (!byType[resource.type].emplace(resource.id, &resource).second)
            throw std::invalid_argument("two resources of one type share an id");

    // Data: every resource's length and bytes, in map order; names likewise.
    Bytes data;
    Bytes names;
    std::map<const Resource*, std::pair<uint32_t, uint16_t>> placed;  // data offset, name offset
    for (const auto& [type, resources] : byType) {
        for (const auto& [id, resource] : resources) {
            const auto dataAt = uint32_t(data.size());
            if (dataAt > 0xFFFFFF)
                throw std::length_error("resource data beyond 16 MiB");
            appendU32(data, uint32_t(resource->data.size()));
            data.insert(data.end(), resource->data.begin(), resource->data.end());
            uint16_t nameAt = kNoName;
            if (!resource->name.empty()) {
                nameAt = checked16(names.size(), "name list beyond 64 KiB");
                names.push_back(uint8_t(resource->name.size()));
                names.insert(names.end(), resource->name.begin(), resource->name.end());
            }
            placed[resource] = {dataAt, nameAt};
        }
    }

    // Map: header copy (filled below), next map handle, file reference, attributes, the two
    // list offsets, then the type list (count - 1 first), the reference lists and the names.
    Bytes map(kTypeListOffset, 0);
    appendU16(map, uint16_t(byType.size() - 1));
    const size_t typeEntries = map.size();
    map.resize(typeEntries + kTypeEntrySize * byType.size());
    size_t typeIndex = 0;
    for (const auto& [type, resources] : byType) {
        const size_t entry = typeEntries + kTypeEntrySize * typeIndex++;
        putU32(map, entry, type);
        putU16(map, entry + 4, uint16_t(resources.size() - 1));
        putU16(map, entry + 6, checked16(map.size() - kTypeListOffset, "type list beyond 64 KiB"));
        for (const auto& [id, resource] : resources) {
            const auto [dataAt, nameAt] = placed[resource];
            appendU16(map, uint16_t(id));
            appendU16(map, nameAt);
            appendU32(map, dataAt);  // attributes 0 in the top byte, then a 24-bit offset
            appendU32(map, 0);       // handle, filled in by the Resource Manager
        }
    }
    putU16(map, 24, kTypeListOffset);
    putU16(map, 26, checked16(map.size(), "map beyond 64 KiB"));
    map.insert(map.end(), names.begin(), names.end());

    Bytes file(kDataOffset, 0);
    const auto mapOffset = uint32_t(kDataOffset + data.size());
    putU32(file, 0, kDataOffset);
    putU32(file, 4, mapOffset);
    putU32(file, 8, uint32_t(data.size()));
    putU32(file, 12, uint32_t(map.size()));
    std::copy(file.begin(), file.begin() + 16, map.begin());  // the map's copy of the header
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), map.begin(), map.end());
    return file;
}

}  // namespace tolvanexa::macbundle
