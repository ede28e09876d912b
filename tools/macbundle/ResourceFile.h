// A data-fork resource file in the classic resource format: a 16-byte header, the resource data
// (each with a 4-byte length), then the map with its type list, reference lists and name list.
// Every number big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvanexa::macbundle {

using Bytes = std::vector<uint8_t>;

void appendU16(Bytes& out, uint16_t value);
void appendU32(Bytes& out, uint32_t value);

class ResourceFile {
public:
    // A resource of type (four-character code) and id; name empty for an unnamed one.
    void add(uint32_t type, int16_t id, Bytes data, std::string name = {});
    // The file's bytes: types in ascending code order, resources of a type by ascending id, so
    // the same resources give the same bytes.
    Bytes bytes() const;

private:
    struct Resource {
        uint32_t type;
        int16_t id;
        Bytes data;
        std::string name;
    };
    std::vector<Resource> mResources;
};

}  // namespace tolvanexa::macbundle
