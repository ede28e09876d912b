/*
 * Looks up a symbol by walking the trie from the node at offset 0, at each node following the edge
 * whose label continues the name. Reads are bounds-checked, and one that does not fit means
 * Corrupt, while a name that leads nowhere is Absent. offset is set only for Found.
 */
#include "ExportTrie.h"

#include "MachOFormat.h"

namespace macholoader {

ExportLookup FindExport(const ByteReader& trie, std::string_view symbol, uint64_t& offset) {
    if (trie.size() == 0)
        return ExportLookup::Absent;
    uint64_t node = 0;
    size_t matched = 0;
    // Each step consumes at least one character of the name or ends, so the name's length
    // (plus the final node) bounds the walk even in a trie whose edges point backwards.
    for (size_t steps = 0; steps <= symbol.size() + 1; ++steps) {
        uint64_t at = node;
        uint64_t terminalSize = 0;
        if (!trie.ReadUleb(at, terminalSize) || !trie.Contains(at, terminalSize))
            return ExportLookup::Corrupt;
        // The edges start after the export data, whose size lets them be found without decoding
        // it.
        const uint64_t children = at + terminalSize;
        if (matched == symbol.size()) {
            if (terminalSize == 0)
                return ExportLookup::Absent;
            uint64_t flags = 0, value = 0;
            if (!trie.ReadUleb(at, flags) || !trie.ReadUleb(at, value))
                return ExportLookup::Corrupt;
            // A re-export holds a library ordinal where value is read, not an offset in this
            // image.
            if (flags & (format::kExportReexport | format::kExportStubAndResolver))
                return ExportLookup::Unsupported;
            if ((flags & format::kExportKindMask) != format::kExportKindRegular)
                return ExportLookup::Unsupported;
            offset = value;
            return ExportLookup::Found;
        }
        at = children;
        uint8_t childCount = 0;
        if (!trie.Read(at++, childCount))
            return ExportLookup::Corrupt;
        bool descended = false;
        for (uint8_t c = 0; c < childCount && !descended; ++c) {
            std::string_view edge;
            if (!trie.ReadString(at, edge))
                return ExportLookup::Corrupt;
            at += edge.size() + 1;
            uint64_t child = 0;
            if (!trie.ReadUleb(at, child) || child >= trie.size())
                return ExportLookup::Corrupt;
            // An empty label would consume nothing and break the step bound. For "_open", edges
            // "_o" and "pen" raise matched to 2, then 5.
            if (!edge.empty() && symbol.substr(matched, edge.size()) == edge) {
                matched += edge.size();
                node = child;
                descended = true;
            }
        }
        if (!descended)
            return ExportLookup::Absent;
    }
    return ExportLookup::Corrupt;
}

}  // namespace macholoader
