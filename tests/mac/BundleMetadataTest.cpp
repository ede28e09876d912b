// Reads the built bundle's registration back, with readers of its own: the Component Manager
// resource file field by field, Info.plist as a property list, and PkgInfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FourCharCode.h"
#include "TolvanexaMonoRegistration.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tolvanexa::fourCharCode;
const std::string kContents = std::string(TOLVANEXA_MAC_BUNDLE) + "/Contents";

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened throws, so a missing file is not mistaken for an empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps zero bytes, which the comparison with a C string's terminator below depends on.
std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Big-endian fields of a byte range, every read bounds-checked.
class Reader {
public:
    // Positions count from the start of the whole file, not from begin, so at() can be added
    // straight to file.begin(). The bytes are held by reference and must outlive the reader.
    Reader(const Bytes& bytes, size_t begin, size_t end) : mBytes(bytes), mAt(begin), mEnd(end) {
        if (begin > end || end > bytes.size())
            throw std::out_of_range("range outside the file");
    }
    uint32_t u(int size) {
        // The check comes before the first byte is taken, so a failed read leaves the position
        // alone. Sizes run from 1 to 4: u(3) over the bytes 01 02 03 gives 0x010203 and moves on
        // by three.
        if (mAt + size > mEnd)
            throw std::out_of_range("read past the end");
        uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | mBytes[mAt++];
        return value;
    }
    uint32_t u32() { return u(4); }
    uint16_t u16() { return uint16_t(u(2)); }
    size_t at() const { return mAt; }
    size_t left() const { return mEnd - mAt; }

private:
    const Bytes& mBytes;
    size_t mAt;
    size_t mEnd;
};

struct Resource {
    std::string name;  // empty: unnamed
    uint8_t attributes;
    Bytes data;
};
using Resources = std::map<std::pair<uint32_t, int16_t>, Resource>;

// The resource file format: header, data, then the map with its type list, reference lists and
// name list.
Resources ParseResourceFile(const Bytes& file) {
    Reader header(file, 0, 16);
    // Declarators in one declaration are initialised from left to right, so these reads follow the
    // file's order: both offsets, then both lengths.
    const uint32_t dataOffset = header.u32(), mapOffset = header.u32();
    const uint32_t dataLength = header.u32(), mapLength = header.u32();
    // The map must end exactly where the file does, and the data must end at or before the map.
    // These checks only record a failure and parsing goes on; a range that leaves the file still
    // throws in Reader.
    EXPECT_EQ(size_t(mapOffset) + mapLength, file.size());
    EXPECT_LE(size_t(dataOffset) + dataLength, mapOffset);
    Reader map(file, mapOffset, size_t(mapOffset) + mapLength);
    for (int i = 0; i < 16; ++i)
        map.u(1);  // the map's copy of the header (checked below)
    // The sixteen reads above have already shown that these bytes of the map lie inside the file,
    // so the comparison cannot run off its end.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 16, file.begin() + mapOffset));
    EXPECT_EQ(map.u32(), 0u);  // next map
    EXPECT_EQ(map.u16(), 0u);  // file reference
    EXPECT_EQ(map.u16(), 0u);  // attributes
    // Both offsets count from the start of the map, hence the added mapOffset.
    const size_t typeList = mapOffset + map.u16();
    const size_t nameList = mapOffset + map.u16();

    Resources resources;
    Reader types(file, typeList, nameList);
    // Counts are stored less one: a stored 3 means four types. The sum is unsigned int, so 0xFFFF
    // becomes 65536 instead of wrapping to 0.
    const unsigned typeCount = types.u16() + 1u;
    for (unsigned t = 0; t < typeCount; ++t) {
        const uint32_t type = types.u32();
        const unsigned count = types.u16() + 1u;
        // The offset counts from the type list, not from the map. A second reader follows it, so
        // types stays at the next type's entry.
        Reader references(file, typeList + types.u16(), nameList);
        for (unsigned r = 0; r < count; ++r) {
            // Ids are signed, so a stored 0xFF80 is -128.
            const auto id = int16_t(references.u16());
            const uint16_t nameAt = references.u16();
            Resource resource;
            resource.attributes = uint8_t(references.u(1));
            // Attributes and data offset share four bytes, one for the first and three for the
            // second. The offset counts from the start of the data area.
            const uint32_t at = references.u(3);
            EXPECT_EQ(references.u32(), 0u);  // handle
            // The range opens at this resource's length field and closes with the data area. Once
            // the length is read, left() is the most the resource can hold, which is what the next
            // check compares.
            Reader data(file, size_t(dataOffset) + at, size_t(dataOffset) + dataLength);
            const uint32_t length = data.u32();
            if (length > data.left())
                throw std::out_of_range("resource data past the data area");
            resource.data.assign(file.begin() + data.at(), file.begin() + data.at() + length);
            // 0xFFFF marks a resource without a name, which keeps its empty string. Other values
            // are offsets into the name list, where a length byte precedes the characters.
            if (nameAt != 0xFFFF) {
                Reader name(file, nameList + nameAt, file.size());
                const uint32_t nameLength = name.u(1);
                if (nameLength > name.left())
                    throw std::out_of_range("name past the map");
                resource.name.assign(file.begin() + name.at(),
                                     file.begin() + name.at() + nameLength);
            }
            // emplace refuses a key that is already present, so two resources with the same type
            // and id fail the test.
            EXPECT_TRUE(resources.emplace(std::make_pair(type, id), resource).second);
        }
    }
    return resources;
}

// The first byte is the length and must account for all the rest: a 3 needs exactly four bytes.
// Empty data records a failure, then throws at at(0).
std::string PascalString(const Bytes& data) {
    EXPECT_FALSE(data.empty());
    EXPECT_EQ(size_t(data.at(0)) + 1, data.size());
    return std::string(data.begin() + 1, data.end());
}

// A property-list value: a string, an integer, a boolean, an array or a dictionary.
struct Value {
    // Tells which of the members below holds the value; the others keep their defaults. String is
    // the default, so the parser sets kind just for the other four.
    enum Kind { String, Integer, Boolean, Array, Dictionary } kind = String;
    std::string text;
    long long integer = 0;
    bool boolean = false;
    std::vector<Value> items;
    std::map<std::string, Value> entries;
};

// Just enough XML for a property list of dictionaries, arrays, strings, integers and booleans.
class PlistParser {
public:
    explicit PlistParser(std::string text) : mText(std::move(text)) {}

    Value Parse() {
        // The prologue is matched literally, apart from white space before each token, so an
        // equivalent spelling of it is refused.
        Expect("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        Expect(
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");
        Expect("<plist version=\"1.0\">");
        Value root = ParseValue();
        Expect("</plist>");
        SkipSpace();
        // White space may follow the closing tag, but nothing else.
        if (mAt != mText.size())
            throw std::runtime_error("text after the property list");
        return root;
    }

private:
    void SkipSpace() {
        while (mAt < mText.size() && std::isspace(static_cast<unsigned char>(mText[mAt])))
            ++mAt;
    }
    // Moves past the token only when it matches, so callers can try one alternative after another.
    // White space before the token is skipped even on a mismatch.
    bool Next(const std::string& token) {
        SkipSpace();
        if (mText.compare(mAt, token.size(), token) != 0)
            return false;
        mAt += token.size();
        return true;
    }
    void Expect(const std::string& token) {
        if (!Next(token))
            throw std::runtime_error("expected " + token + " at " + std::to_string(mAt));
    }
    std::string Until(const std::string& closing) {
        // Starts right behind the opening tag and keeps white space as it stands. The position
        // moves past the closing tag before the text is decoded.
        const size_t end = mText.find(closing, mAt);
        if (end == std::string::npos)
            throw std::runtime_error("unterminated element");
        std::string raw = mText.substr(mAt, end - mAt);
        mAt = end + closing.size();
        std::string text;
        for (size_t i = 0; i < raw.size(); ++i) {
            // The closing tag has been cut off already, so a '<' left here belongs to a nested
            // element or a comment, which this parser does not take.
            if (raw[i] == '<')
                throw std::runtime_error("markup inside text");
            if (raw[i] != '&') {
                text += raw[i];
                continue;
            }
            const size_t semicolon = raw.find(';', i);
            const std::string entity = raw.substr(i, semicolon - i + 1);
            text += entity == "&amp;" ? '&' : entity == "&lt;" ? '<' : entity == "&gt;" ? '>' : '?';
            i = semicolon;
        }
        return text;
    }
    Value ParseValue() {
        Value value;
        if (Next("<string>")) {
            value.text = Until("</string>");
        } else if (Next("<integer>")) {
            value.kind = Value::Integer;
            value.integer = std::stoll(Until("</integer>"));
        } else if (Next("<true/>")) {
            value.kind = Value::Boolean;
            value.boolean = true;
        } else if (Next("<false/>")) {
            // The value stays at its default, false.
            value.kind = Value::Boolean;
        } else if (Next("<array>")) {
            value.kind = Value::Array;
            // An item that is neither the closing tag nor a known value throws in ParseValue, so
            // the loop also ends on broken input.
            while (!Next("</array>"))
                value.items.push_back(ParseValue());
        } else if (Next("<dict>")) {
            value.kind = Value::Dictionary;
            // Each key must be followed by a value: a closing tag in its place throws as an
            // unknown value. A repeated key throws instead of being dropped by the map.
            while (!Next("</dict>")) {
                Expect("<key>");
                std::string key = Until("</key>");
                if (!value.entries.emplace(key, ParseValue()).second)
                    throw std::runtime_error("duplicate key " + key);
            }
        } else {
            throw std::runtime_error("unknown value at " + std::to_string(mAt));
        }
        return value;
    }

    std::string mText;
    // Index of the next unread character; it only moves forward and never passes the end of mText.
    size_t mAt = 0;
};

// Takes the high byte first, so 0x61756678 becomes "aufx". The result has four characters even
// when some of the bytes are zero.
std::string CodeText(uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

}  // namespace

TEST(BundleMetadataTest, ResourceFileRegistersTheEntryForEachSlice) {
    const Resources resources =
        ParseResourceFile(ReadFile(kContents + "/Resources/TolvanexaMono.rsrc"));
    // Room for the thng, its name and info strings, and one dlle that both platform entries can
    // share; a stray resource fails here.
    ASSERT_EQ(resources.size(), 4u);
    for (const auto& [key, resource] : resources)
        EXPECT_EQ(resource.attributes, 0u);

    const auto thng = resources.find({fourCharCode("thng"), 1000});
    // Stops the test here, since the lines below dereference the iterator.
    ASSERT_NE(thng, resources.end());
    EXPECT_EQ(thng->second.name, tolvanexa::kTolvanexaMonoName);
    const Bytes& component = thng->second.data;
    ASSERT_EQ(component.size(), 82u);  // extended component resource with two platforms
    // The fields are read strictly in order and add up to the 82 bytes: 20 up to the flags mask,
    // four type and id pairs of 6, 10 for version, flags and icon family, 4 for the platform
    // count, and two entries of 12.
    Reader field(component, 0, component.size());
    EXPECT_EQ(field.u32(), fourCharCode("aufx"));
    EXPECT_EQ(field.u32(), tolvanexa::kTolvanexaMonoSubType);
    EXPECT_EQ(field.u32(), tolvanexa::kTolvanexaMonoManufacturer);
    EXPECT_EQ(field.u32(), 0u);  // componentFlags
    EXPECT_EQ(field.u32(), 0u);  // componentFlagsMask
    EXPECT_EQ(field.u32(), 0u);  // no 68k code resource
    EXPECT_EQ(field.u16(), 0u);
    // Consumes six bytes of the reader, a type and an id, so the calls must come in the order of
    // the fields. A missing resource gives an empty string after the recorded failure, so the end
    // iterator is not dereferenced.
    const auto stringResource = [&](Reader& entry) {
        EXPECT_EQ(entry.u32(), fourCharCode("STR "));
        const auto found = resources.find({fourCharCode("STR "), int16_t(entry.u16())});
        EXPECT_NE(found, resources.end());
        return found == resources.end() ? std::string() : PascalString(found->second.data);
    };
    EXPECT_EQ(stringResource(field), tolvanexa::kTolvanexaMonoName);
    EXPECT_EQ(stringResource(field), tolvanexa::kTolvanexaMonoInfo);
    EXPECT_EQ(field.u32(), 0u);  // no icon
    EXPECT_EQ(field.u16(), 0u);
    EXPECT_EQ(field.u32(), 0x00010000u);  // version 1.0.0
    EXPECT_EQ(field.u32(), 0x9u);         // componentHasMultiplePlatforms | componentDoAutoVersion
    EXPECT_EQ(field.u16(), 0u);           // icon family
    EXPECT_EQ(field.u32(), 2u);           // platforms
    // platformX86_64NativeEntryPoint, platformArm64NativeEntryPoint: the executable's slices
    // (CodeSignatureTest.cpp holds the fat file to them), both entering by the one entry.
    for (const uint32_t platform : {8u, 9u}) {
        EXPECT_EQ(field.u32(), 0x10000000u);  // cmpThreadSafeOnMac
        EXPECT_EQ(field.u32(), fourCharCode("dlle"));
        // The id is read inside the lookup and the platform number follows it in the record, so
        // the result is checked only after that read.
        const auto dlle = resources.find({fourCharCode("dlle"), int16_t(field.u16())});
        EXPECT_EQ(field.u16(), platform);
        ASSERT_NE(dlle, resources.end());
        // The terminator is added by hand because a std::string made from a literal leaves it out,
        // while the resource stores it.
        EXPECT_EQ(Text(dlle->second.data), std::string("TolvanexaMonoEntry") + '\0');  // C string
    }
}

TEST(BundleMetadataTest, InfoPlistDescribesTheBundleAndItsFactory) {
    // Malformed text throws in the parser, so the checks below start from a complete tree.
    const Value plist = PlistParser(Text(ReadFile(kContents + "/Info.plist"))).Parse();
    ASSERT_EQ(plist.kind, Value::Dictionary);
    const std::map<std::string, std::string> strings = {
        {"CFBundleDevelopmentRegion", "en"},
        {"CFBundleExecutable", "TolvanexaMono"},
        {"CFBundleIdentifier", tolvanexa::kTolvanexaMonoBundleIdentifier},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", "TolvanexaMono"},
        {"CFBundlePackageType", "BNDL"},
        {"CFBundleShortVersionString", TOLVANEXA_VERSION},
        {"CFBundleSignature", "????"},
        {"CFBundleVersion", TOLVANEXA_VERSION},
        {"LSMinimumSystemVersion", "11.0"},
    };
    // The one more is AudioComponents, which is an array and is checked apart. With the count
    // fixed, an unexpected key fails as a missing one does.
    EXPECT_EQ(plist.entries.size(), strings.size() + 1);
    for (const auto& [key, text] : strings) {
        const auto found = plist.entries.find(key);
        ASSERT_NE(found, plist.entries.end()) << key;
        // The kind is checked as well because a value of another kind would just show an empty
        // text.
        EXPECT_EQ(found->second.kind, Value::String) << key;
        EXPECT_EQ(found->second.text, text) << key;
    }
    // Opening the file shows that the executable named in the list is present in the bundle; its
    // contents are not read here.
    EXPECT_TRUE(std::ifstream(kContents + "/MacOS/" + strings.at("CFBundleExecutable")).good());

    const auto components = plist.entries.find("AudioComponents");
    ASSERT_NE(components, plist.entries.end());
    ASSERT_EQ(components->second.kind, Value::Array);
    // Exactly one component is expected, and the assertion also guards the index below.
    ASSERT_EQ(components->second.items.size(), 1u);
    const Value& component = components->second.items[0];
    ASSERT_EQ(component.kind, Value::Dictionary);
    const std::map<std::string, std::string> fields = {
        {"type", "aufx"},
        {"subtype", CodeText(tolvanexa::kTolvanexaMonoSubType)},
        {"manufacturer", CodeText(tolvanexa::kTolvanexaMonoManufacturer)},
        {"name", "corvantide: Tolvanexa"},
        {"description", tolvanexa::kTolvanexaMonoInfo},
        {"factoryFunction", "TolvanexaMonoFactory"},
    };
    // The three more are version, sandboxSafe and tags, which are not strings and are checked one
    // by one below.
    EXPECT_EQ(component.entries.size(), fields.size() + 3);
    for (const auto& [key, text] : fields) {
        const auto found = component.entries.find(key);
        ASSERT_NE(found, component.entries.end()) << key;
        EXPECT_EQ(found->second.kind, Value::String) << key;
        EXPECT_EQ(found->second.text, text) << key;
    }
    const auto version = component.entries.find("version");
    ASSERT_NE(version, component.entries.end());
    EXPECT_EQ(version->second.kind, Value::Integer);
    // 65536 is 0x00010000, the same number that the component resource holds as its version.
    EXPECT_EQ(version->second.integer, 65536);
    const auto sandboxSafe = component.entries.find("sandboxSafe");
    ASSERT_NE(sandboxSafe, component.entries.end());
    EXPECT_EQ(sandboxSafe->second.kind, Value::Boolean);
    EXPECT_TRUE(sandboxSafe->second.boolean);
    const auto tags = component.entries.find("tags");
    ASSERT_NE(tags, component.entries.end());
    ASSERT_EQ(tags->second.kind, Value::Array);
    ASSERT_EQ(tags->second.items.size(), 1u);
    EXPECT_EQ(tags->second.items[0].kind, Value::String);
    EXPECT_EQ(tags->second.items[0].text, "Dynamics");
}

TEST(BundleMetadataTest, PkgInfoNamesABundle) {
    // Eight bytes exactly, the package type and then the signature as Info.plist gives them; even
    // a trailing newline fails.
    EXPECT_EQ(Text(ReadFile(kContents + "/PkgInfo")), "BNDL????");
}
