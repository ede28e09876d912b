// The Mach-O loader's reading of untrusted files: the header, fat wrappers, load commands,
// fixup opcodes, chained fixups and the export trie. Whatever the bytes, it answers with a
// parsed image or a message; nothing is mapped or run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ExportTrie.h"
#include "Fixups.h"
#include "MachOFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    macholoader::MachOFile file;
    std::string error;
    if (!macholoader::ParseMachO(data, size, file, error))
        return 0;
    macholoader::Fixups fixups;
    if (!macholoader::DecodeFixups(file, fixups, error))
        return 0;
    uint64_t offset = 0;
    for (const char* name : {"_SeedLength", "_SeedPrint", "_", ""})
        macholoader::FindExport(file.exports, name, offset);
    for (const macholoader::Bind& bind : fixups.binds)
        macholoader::FindExport(file.exports, bind.symbol, offset);
    return 0;
}
