/*
 * Decodes an image's fixup data into two flat lists: rebases (a slot and the pointer it holds) and
 * binds (a slot and the import it wants). An image has either chained fixups, whose links sit in
 * the pointers themselves, or opcode tables, which drive a cursor over the segments. Nothing is
 * written to the image here; addresses are the file's own, before any slide. Each decoder checks
 * its input as it goes, stops at the first error with a message, and draws on a budget that bounds
 * the work.
 */
#include "Fixups.h"

#include "MachOFormat.h"

namespace macholoader {

namespace {

// Where the opcodes point: one segment and an offset in it.
class Cursor {
public:
    Cursor(const MachOFile& file, const char* table, std::string& error)
        : mFile(file), mTable(table), mError(error) {}

    // The offset is taken unchecked, as later opcodes may still move it; Slot judges the final
    // position.
    bool SetSegment(uint64_t index, uint64_t offset) {
        if (index >= mFile.segments.size())
            return Fail("names segment " + std::to_string(index) + ", which does not exist");
        mSegment = &mFile.segments[size_t(index)];
        mOffset = offset;
        return true;
    }
    // The sum wraps at 64 bits, which lets a table step backwards: adding 2^64 - 8 moves the
    // cursor back 8 bytes.
    void Advance(uint64_t bytes) { mOffset += bytes; }  // checked when a fixup is made

    // The slot at the cursor, which must be an 8-byte slot inside its segment.
    bool Slot(uint64_t& address) {
        if (!mSegment)
            return Fail("makes a fixup before naming a segment");
        // Subtracting after the first test keeps a huge offset from wrapping past the check. With
        // a vmSize of 0x1000 the last slot that passes is at 0xFF8.
        if (mOffset > mSegment->vmSize || mSegment->vmSize - mOffset < 8)
            return Fail("makes a fixup outside segment " + mSegment->name);
        if (!(mSegment->protection & format::kProtWrite))
            return Fail("makes a fixup in segment " + mSegment->name + ", which is not writable");
        address = mSegment->vmAddress + mOffset;
        return true;
    }
    // The pointer the file holds at a slot (zero in the segment's zero-filled tail).
    uint64_t StoredPointer() const {
        // Call this after Slot has succeeded at the same position: that guarantees a segment and
        // keeps the sum below from wrapping.
        uint64_t value = 0;
        if (mOffset + 8 <= mSegment->fileSize)
            mFile.image.Read(mSegment->fileOffset + mOffset, value);
        return value;
    }

    // Returns false so that a caller can report and leave in one statement. A later call replaces
    // the text, so a bad segment in an opcode ends up with the opcode's message, not SetSegment's.
    bool Fail(const std::string& text) {
        mError = std::string("the ") + mTable + " table " + text;
        return false;
    }

private:
    const MachOFile& mFile;
    const char* mTable;
    std::string& mError;
    const Segment* mSegment = nullptr;
    uint64_t mOffset = 0;
};

// A slot per 8 bytes of the image bounds how many fixups a table may make: no loop, however
// forged its counts, runs longer than that.
uint64_t fixupBudget(const MachOFile& file) {
    // An image spanning 0x4000 bytes gets 0x4000 / 8 + 1 = 2049 fixups; the extra one covers a
    // span that is no multiple of 8.
    return (file.vmEnd - file.vmStart) / 8 + 1;
}

// Interprets the rebase opcodes in order. The cursor carries over from one opcode to the next, so
// an opcode's meaning depends on those before it.
bool decodeRebases(const MachOFile& file, Fixups& out, std::string& error) {
    const ByteReader& ops = file.rebase;
    Cursor cursor(file, "rebase", error);
    uint64_t budget = fixupBudget(file);
    // Makes one fixup and steps past it. Slot has to come first, because StoredPointer relies on
    // its checks.
    const auto rebase = [&]() {
        uint64_t address = 0;
        if (!cursor.Slot(address))
            return false;
        if (budget-- == 0)
            return cursor.Fail("makes more fixups than the image has slots");
        out.rebases.push_back(Rebase{address, cursor.StoredPointer()});
        cursor.Advance(8);
        return true;
    };
    // The loop header has no increment: the opcode read and the number reads inside the cases move
    // the position on.
    for (uint64_t at = 0; at < ops.size();) {
        uint8_t byte = 0;
        ops.Read(at++, byte);
        // The high four bits choose the operation and the low four are a small operand, so values
        // up to 15 need no further bytes.
        const uint8_t immediate = byte & format::kImmediateMask;
        uint64_t a = 0, b = 0;
        switch (byte & format::kOpcodeMask) {
            case format::kRebaseDone:
                return true;
            case format::kRebaseSetTypeImm:
                if (immediate != format::kTypePointer)
                    return cursor.Fail("asks for a rebase of type " + std::to_string(immediate) +
                                       "; only pointers are supported");
                break;
            case format::kRebaseSetSegmentAndOffsetUleb:
                if (!ops.ReadUleb(at, a) || !cursor.SetSegment(immediate, a))
                    return cursor.Fail("is truncated or names a bad segment");
                break;
            case format::kRebaseAddAddrUleb:
                if (!ops.ReadUleb(at, a))
                    return cursor.Fail("is truncated");
                cursor.Advance(a);
                break;
            case format::kRebaseAddAddrImmScaled:
                // The operand counts pointers, not bytes: 3 moves the cursor 24 bytes.
                cursor.Advance(uint64_t(immediate) * 8);
                break;
            case format::kRebaseDoRebaseImmTimes:
                for (unsigned i = 0; i < immediate; ++i)
                    if (!rebase())
                        return false;
                break;
            case format::kRebaseDoRebaseUlebTimes:
                if (!ops.ReadUleb(at, a))
                    return cursor.Fail("is truncated");
                // The count comes straight from the file and may be enormous; rebase() ends the
                // loop by failing at the segment's end or when the budget runs out.
                for (uint64_t i = 0; i < a; ++i)
                    if (!rebase())
                        return false;
                break;
            case format::kRebaseDoRebaseAddAddrUleb:
                if (!ops.ReadUleb(at, a))
                    return cursor.Fail("is truncated");
                // The operand was read before the fixup, and is added on top of the 8 bytes
                // rebase() already moved.
                if (!rebase())
                    return false;
                cursor.Advance(a);
                break;
            case format::kRebaseDoRebaseUlebTimesSkippingUleb:
                if (!ops.ReadUleb(at, a) || !ops.ReadUleb(at, b))
                    return cursor.Fail("is truncated");
                // The skip is the gap between slots, so the stride is b + 8: a count of 3 with a
                // skip of 8 fixes offsets 0, 16 and 32 from the cursor.
                for (uint64_t i = 0; i < a; ++i) {
                    if (!rebase())
                        return false;
                    cursor.Advance(b);
                }
                break;
            default:
                return cursor.Fail("holds an unknown opcode " + std::to_string(byte));
        }
    }
    // Running out of bytes between opcodes is a proper end too; a DONE opcode is not required.
    return true;
}

// Bind tables: the plain and the lazy one make binds; the weak one only needs to be sound,
// since a bundle's own weak definitions stay where the linker put them.
enum class BindTable { Plain, Lazy, Weak };

// Runs one bind table as a small state machine: library ordinal, symbol, weak flag, addend and
// cursor stay set until an opcode changes them, so a run of binds can share one symbol. The three
// tables have the same opcodes and differ in what DONE means and in whether binds are recorded.
bool decodeBinds(const MachOFile& file, const ByteReader& ops, BindTable table, Fixups& out,
                 std::string& error) {
    const char* name = table == BindTable::Plain  ? "bind"
                       : table == BindTable::Lazy ? "lazy bind"
                                                  : "weak bind";
    Cursor cursor(file, name, error);
    uint64_t budget = fixupBudget(file);
    int ordinal = 0;
    std::string_view symbol;
    bool haveSymbol = false;
    bool weakImport = false;
    int64_t addend = 0;
    const auto bind = [&]() {
        uint64_t address = 0;
        if (!cursor.Slot(address))
            return false;
        if (!haveSymbol)
            return cursor.Fail("binds before naming a symbol");
        if (budget-- == 0)
            return cursor.Fail("makes more fixups than the image has slots");
        // Library ordinals count from 1, so an ordinal equal to the number of dylibs names the
        // last one. Zero and the negative special values pass here.
        if (ordinal > int(file.dylibs.size()))
            return cursor.Fail("names library ordinal " + std::to_string(ordinal) +
                               ", which the image does not load");
        // The weak table goes through the same checks as the others, but its binds are dropped.
        if (table != BindTable::Weak)
            out.binds.push_back(Bind{address, ordinal, symbol, addend, weakImport});
        cursor.Advance(8);
        return true;
    };
    for (uint64_t at = 0; at < ops.size();) {
        uint8_t byte = 0;
        ops.Read(at++, byte);
        const uint8_t immediate = byte & format::kImmediateMask;
        uint64_t a = 0, b = 0;
        switch (byte & format::kOpcodeMask) {
            case format::kBindDone:
                // State survives a lazy entry's DONE, and decoding goes on with the next entry
                // until the bytes run out.
                if (table != BindTable::Lazy)
                    return true;
                break;  // the lazy table ends each entry with DONE
            case format::kBindSetDylibOrdinalImm:
                ordinal = immediate;
                break;
            case format::kBindSetDylibOrdinalUleb:
                // The cap keeps the conversion to int in range; whether such a library exists is
                // checked when a bind is made.
                if (!ops.ReadUleb(at, a) || a > 0xFFFF)
                    return cursor.Fail("is truncated or names a bad library ordinal");
                ordinal = int(a);
                break;
            case format::kBindSetDylibSpecialImm:
                // Special ordinals are negative numbers cut to four bits, and setting the high
                // bits restores the sign: 0xE becomes 0xFE, which is -2. Zero is handled apart, as
                // it would turn into -16.
                ordinal = immediate == 0 ? 0 : int(int8_t(0xF0 | immediate));
                if (ordinal < format::kOrdinalFlatLookup)
                    return cursor.Fail("names an unknown special library");
                break;
            case format::kBindSetSymbolTrailingFlagsImm: {
                const uint64_t start = at;
                // The symbol is a view into the table's bytes, not a copy, so those bytes must
                // outlive its use.
                if (!ops.ReadString(start, symbol))
                    return cursor.Fail("holds an unterminated symbol name");
                // The extra one skips the terminating NUL: "_free" takes 6 bytes.
                at += symbol.size() + 1;
                haveSymbol = true;
                // Each name sets the flag afresh, so a weak import does not make the following
                // symbol weak.
                weakImport = (immediate & format::kBindFlagWeakImport) != 0;
                break;
            }
            case format::kBindSetTypeImm:
                if (immediate != format::kTypePointer)
                    return cursor.Fail("asks for a bind of type " + std::to_string(immediate) +
                                       "; only pointers are supported");
                break;
            case format::kBindSetAddendSleb:
                if (!ops.ReadSleb(at, addend))
                    return cursor.Fail("is truncated");
                break;
            case format::kBindSetSegmentAndOffsetUleb:
                if (!ops.ReadUleb(at, a) || !cursor.SetSegment(immediate, a))
                    return cursor.Fail("is truncated or names a bad segment");
                break;
            case format::kBindAddAddrUleb:
                if (!ops.ReadUleb(at, a))
                    return cursor.Fail("is truncated");
                cursor.Advance(a);
                break;
            case format::kBindDoBind:
                if (!bind())
                    return false;
                break;
            case format::kBindDoBindAddAddrUleb:
                if (!ops.ReadUleb(at, a))
                    return cursor.Fail("is truncated");
                if (!bind())
                    return false;
                cursor.Advance(a);
                break;
            case format::kBindDoBindAddAddrImmScaled:
                if (!bind())
                    return false;
                // This too comes on top of the bind's own 8 bytes: an operand of 2 moves the
                // cursor 24 bytes in all.
                cursor.Advance(uint64_t(immediate) * 8);
                break;
            case format::kBindDoBindUlebTimesSkippingUleb:
                if (!ops.ReadUleb(at, a) || !ops.ReadUleb(at, b))
                    return cursor.Fail("is truncated");
                // As with rebases, the stride is b + 8 and bind() stops an oversized count.
                for (uint64_t i = 0; i < a; ++i) {
                    if (!bind())
                        return false;
                    cursor.Advance(b);
                }
                break;
            case format::kBindThreaded:
                return cursor.Fail("uses threaded binds, which only arm64e images have");
            default:
                return cursor.Fail("holds an unknown opcode " + std::to_string(byte));
        }
    }
    return true;
}

// ---- chained fixups

struct ChainedImport {
    // Above zero, a position in the image's dylibs counted from 1; zero and below are special
    // lookups.
    int ordinal;
    bool weak;
    // Counted from the header's symbolsOffset, not from the start of the data.
    uint64_t nameOffset;
    // Zero in the format without addends. walkChain adds the small addend held in the pointer
    // itself.
    int64_t addend;
};

// Unpacks the import table into two parallel vectors: names[i] belongs to imports[i], and chained
// binds refer to both by that index. Both are filled as entries pass, so they hold a partial table
// after a failure.
bool readChainedImports(const MachOFile& file, const format::ChainedFixupsHeader& header,
                        std::vector<ChainedImport>& imports, std::vector<std::string_view>& names,
                        std::string& error) {
    const ByteReader& data = file.chainedFixups;
    // An unknown format also lands on 16 here, but is turned away below before the size is used.
    const uint64_t entrySize = header.importsFormat == format::kChainedImport         ? 4
                               : header.importsFormat == format::kChainedImportAddend ? 8
                                                                                      : 16;
    if (header.importsFormat < format::kChainedImport ||
        header.importsFormat > format::kChainedImportAddend64 || header.symbolsFormat != 0) {
        error = "the chained fixups use an unknown import format";
        return false;
    }
    // The product is taken in 64 bits so that a large count cannot wrap. Once the whole table is
    // known to fit, the reads in the loop cannot fail, which is why their results go unchecked; it
    // also ties the vectors' size to the data's.
    if (!data.Contains(header.importsOffset, uint64_t(header.importsCount) * entrySize)) {
        error = "the chained fixups' import table runs past its data";
        return false;
    }
    for (uint32_t i = 0; i < header.importsCount; ++i) {
        const uint64_t at = header.importsOffset + uint64_t(i) * entrySize;
        ChainedImport entry{};
        if (header.importsFormat == format::kChainedImportAddend64) {
            uint64_t word = 0, addend = 0;
            data.Read(at, word);
            data.Read(at + 8, addend);
            // The wide entry holds a signed 16-bit ordinal, the weak flag in bit 16 and the name
            // offset in the upper 32 bits, followed by a 64-bit addend.
            entry.ordinal = int(int16_t(word & 0xFFFF));
            entry.weak = (word >> 16) & 1;
            entry.nameOffset = word >> 32;
            entry.addend = int64_t(addend);
        } else {
            uint32_t word = 0;
            int32_t addend = 0;
            data.Read(at, word);
            if (header.importsFormat == format::kChainedImportAddend)
                data.Read(at + 4, addend);
            // The narrow word packs a signed 8-bit ordinal, the weak flag in bit 8 and a 23-bit
            // name offset. 0x00000301 reads as ordinal 1, weak, name offset 1; a low byte of 0xFE
            // is ordinal -2.
            entry.ordinal = int(int8_t(word & 0xFF));
            entry.weak = (word >> 8) & 1;
            entry.nameOffset = word >> 9;
            entry.addend = addend;
        }
        // Special ordinals are small negatives; library ordinals name a load command.
        if (entry.ordinal < format::kOrdinalWeakLookup || entry.ordinal > int(file.dylibs.size())) {
            error = "a chained import names library ordinal " + std::to_string(entry.ordinal) +
                    ", which the image does not load";
            return false;
        }
        std::string_view name;
        if (!data.ReadString(uint64_t(header.symbolsOffset) + entry.nameOffset, name)) {
            error = "a chained import's name lies outside the symbol strings";
            return false;
        }
        imports.push_back(entry);
        names.push_back(name);
    }
    return true;
}

// Follows one chain from its first slot. Each 8-byte value describes its own fixup and the
// distance to the next, so the walk reads the file's bytes and not memory that has already been
// fixed up.
bool walkChain(const MachOFile& file, const Segment& segment, uint16_t pointerFormat,
               uint64_t offset, const std::vector<ChainedImport>& imports,
               const std::vector<std::string_view>& names, uint64_t& budget, Fixups& out,
               std::string& error) {
    for (;;) {
        // The limit is the file size rather than vmSize: a link has to be stored in the file, and
        // the zero-filled tail holds none.
        if (offset > segment.fileSize || segment.fileSize - offset < 8 ||
            !(segment.protection & format::kProtWrite)) {
            error = "a fixup chain leaves the file bytes of segment " + segment.name;
            return false;
        }
        // A single chain moves strictly forward and would end by itself. The budget is shared by
        // all chains, so it also bounds many starts that lead over the same slots.
        if (budget-- == 0) {
            error = "the fixup chains make more fixups than the image has slots";
            return false;
        }
        uint64_t raw = 0;
        file.image.Read(segment.fileOffset + offset, raw);
        const uint64_t address = segment.vmAddress + offset;
        // The top bit tells a bind from a rebase. A bind has the import index in its low 24 bits
        // and an unsigned 8-bit addend above them.
        if (raw >> 63) {
            const uint64_t index = raw & 0xFFFFFF;
            if (index >= imports.size()) {
                error = "a chained bind names import " + std::to_string(index) +
                        ", beyond the import table";
                return false;
            }
            const ChainedImport& entry = imports[size_t(index)];
            const int64_t addend = int64_t((raw >> 24) & 0xFF) + entry.addend;
            out.binds.push_back(
                Bind{address, entry.ordinal, names[size_t(index)], addend, entry.weak});
        } else {
            // The low 36 bits are the target, which is an address in one format and an offset from
            // the image's base in the other. With a base of 0x100000000, offset 0x4000 becomes
            // 0x100004000.
            uint64_t target = raw & 0xFFFFFFFFFULL;
            if (pointerFormat == format::kChainedPtr64Offset)
                target += file.preferredBase;
            // The pointer's top byte is stored apart, in bits 36 to 43, and goes back to bits 56
            // to 63.
            target |= ((raw >> 36) & 0xFF) << 56;
            out.rebases.push_back(Rebase{address, target});
        }
        // Twelve bits give the distance in units of 4 bytes, so 2 means the adjacent 8-byte slot
        // and 0 ends the chain.
        const uint64_t next = (raw >> 51) & 0xFFF;
        if (next == 0)
            return true;
        offset += next * 4;
    }
}

// Works from the header outwards: the imports first, since binds in the chains index them, then
// for each segment its page starts, and from each start a chain.
bool decodeChained(const MachOFile& file, Fixups& out, std::string& error) {
    const ByteReader& data = file.chainedFixups;
    format::ChainedFixupsHeader header{};
    if (!data.Read(0, header)) {
        error = "the chained fixups header is truncated";
        return false;
    }
    if (header.version != 0) {
        error = "the chained fixups are of unknown version " + std::to_string(header.version);
        return false;
    }
    std::vector<ChainedImport> imports;
    std::vector<std::string_view> names;
    if (!readChainedImports(file, header, imports, names, error))
        return false;
    uint32_t segmentCount = 0;
    // The table may list fewer segments than the image has, but not more; this keeps the segment
    // lookup below in range.
    if (!data.Read(header.startsOffset, segmentCount) || segmentCount > file.segments.size()) {
        error = "the chained fixups' segment table is truncated or too long";
        return false;
    }
    uint64_t budget = fixupBudget(file);
    for (uint32_t s = 0; s < segmentCount; ++s) {
        uint32_t infoOffset = 0;
        // The offsets follow the 4-byte count, so segment 2's lies 12 bytes into the table.
        if (!data.Read(uint64_t(header.startsOffset) + 4 + 4 * uint64_t(s), infoOffset)) {
            error = "the chained fixups' segment table is truncated";
            return false;
        }
        // Zero marks a segment without fixups.
        if (infoOffset == 0)
            continue;
        const uint64_t starts = uint64_t(header.startsOffset) + infoOffset;
        uint16_t pageSize = 0, pointerFormat = 0, pageCount = 0;
        // Fields are read at their fixed places in the starts record, with the 2-byte page starts
        // from byte 22 on. Checking that whole array here means the read for each page cannot
        // fail.
        if (!data.Read(starts + 4, pageSize) || !data.Read(starts + 6, pointerFormat) ||
            !data.Read(starts + 20, pageCount) ||
            !data.Contains(starts + 22, 2 * uint64_t(pageCount))) {
            error = "the chained starts of segment " + std::to_string(s) + " are truncated";
            return false;
        }
        if (pointerFormat != format::kChainedPtr64 &&
            pointerFormat != format::kChainedPtr64Offset) {
            error = "the chained fixups use pointer format " + std::to_string(pointerFormat) +
                    "; only the 64-bit formats 2 and 6 are supported";
            return false;
        }
        // With a size of 0, every page would begin at the segment's start.
        if (pageSize == 0) {
            error = "the chained starts give a page size of 0";
            return false;
        }
        const Segment& segment = file.segments[s];
        for (uint16_t page = 0; page < pageCount; ++page) {
            uint16_t start = 0;
            data.Read(starts + 22 + 2 * uint64_t(page), start);
            // The marker for a page without fixups also has the high bit set, so it must be tested
            // before the multiple-starts check below.
            if (start == format::kChainedPageStartNone)
                continue;
            if (start & 0x8000) {
                error =
                    "the chained starts use multiple starts per page, which 64-bit images "
                    "never do";
                return false;
            }
            // A start counts from its page: page 2 with a page size of 0x4000 and a start of 0x10
            // begins at segment offset 0x8010.
            if (!walkChain(file, segment, pointerFormat, uint64_t(page) * pageSize + start, imports,
                           names, budget, out, error))
                return false;
        }
    }
    return true;
}

}  // namespace

// Clears out first, so nothing from an earlier call remains; after a failure it may hold the
// fixups decoded so far and should be discarded. Chained fixups take precedence, and the opcode
// tables are then not looked at. Otherwise the four tables run in turn, and the first failure
// skips the rest and keeps its message.
bool DecodeFixups(const MachOFile& file, Fixups& out, std::string& error) {
    out = Fixups{};
    if (file.hasChainedFixups)
        return decodeChained(file, out, error);
    return decodeRebases(file, out, error) &&
           decodeBinds(file, file.bind, BindTable::Plain, out, error) &&
           decodeBinds(file, file.lazyBind, BindTable::Lazy, out, error) &&
           decodeBinds(file, file.weakBind, BindTable::Weak, out, error);
}

}  // namespace macholoader
