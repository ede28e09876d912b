// XML property lists: dictionaries with string keys, arrays, strings, integers, reals, booleans
// and data.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CFObjects.h"

namespace {

// Writer and parser share this limit and both count the top-level value as depth 0, so depth 64 is
// accepted and 65 refused. Sharing it keeps the nesting of written files within what the parser
// accepts.
constexpr int kMaxNesting = 64;  // hostile files must not exhaust the stack
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lets a unique_ptr drop its reference with CFRelease rather than delete, so early returns in the
// parser free what was built so far and objects shared with a container survive.
struct CFReleaser {
    void operator()(const void* cf) const { CFRelease(cf); }
};
using CFHolder = std::unique_ptr<const void, CFReleaser>;

// ---- writing

void appendEscaped(std::string& out, const std::string& text) {
    // Only the characters that could be taken for markup in element text are replaced. The
    // ampersand must be among them, or text such as "&lt;" would be read back as "<".
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

// Packs up to three bytes into a 24-bit group and emits four 6-bit digits, with '=' for digits
// that have no source byte. The two bytes 4D 61 form 4D6100, whose digits 19, 22 and 4 give
// "TWE=".
void appendBase64(std::string& out, const std::vector<UInt8>& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        UInt32 group = UInt32(bytes[i]) << 16;
        if (n > 1)
            group |= UInt32(bytes[i + 1]) << 8;
        if (n > 2)
            group |= bytes[i + 2];
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kBase64Alphabet[group & 63] : '=';
    }
}

// Appends one value and its children, indented by one tab per level. On false, out may already
// hold part of the output, so the caller must discard it, as CFPropertyListCreateData does.
bool appendValue(std::string& out, CFTypeRef value, int depth) {
    if (depth > kMaxNesting)
        return false;
    const std::string indent(size_t(depth), '\t');
    switch (CFGetTypeID(value)) {
        case kCFObjectString:
            out += indent + "<string>";
            appendEscaped(out, static_cast<const __CFString*>(value)->text);
            out += "</string>\n";
            return true;
        case kCFObjectNumber: {
            const auto* n = static_cast<const __CFNumber*>(value);
            // Seventeen significant digits are enough to bring a finite double back unchanged. The
            // longest integer takes 20 characters and the longest real about 24, so both fit the
            // buffer.
            char text[40];
            if (n->floatType)
                std::snprintf(text, sizeof text, "%.17g", n->realValue);
            else
                std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n->integerValue));
            out += indent + (n->floatType ? "<real>" : "<integer>") + text +
                   (n->floatType ? "</real>\n" : "</integer>\n");
            return true;
        }
        case kCFObjectBoolean:
            out += indent +
                   (static_cast<const __CFBoolean*>(value)->value ? "<true/>\n" : "<false/>\n");
            return true;
        case kCFObjectData:
            out += indent + "<data>\n" + indent;
            appendBase64(out, static_cast<const __CFData*>(value)->bytes);
            out += "\n" + indent + "</data>\n";
            return true;
        case kCFObjectDictionary: {
            // A copy of the pairs, so sorting leaves the dictionary's own order alone. No retain
            // is needed because the dictionary outlives this call. All keys are checked before the
            // sort, since its comparison casts them to strings unconditionally.
            auto entries = static_cast<const __CFDictionary*>(value)->entries;
            for (const auto& entry : entries)
                if (CFGetTypeID(entry.first) != kCFObjectString)
                    return false;
            // Sorted keys keep saved files stable from one save to the next.
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return static_cast<const __CFString*>(a.first)->text <
                       static_cast<const __CFString*>(b.first)->text;
            });
            out += indent + "<dict>\n";
            for (const auto& entry : entries) {
                out += indent + "\t<key>";
                appendEscaped(out, static_cast<const __CFString*>(entry.first)->text);
                out += "</key>\n";
                // Children sit one level below the <dict> line, the same depth as their <key>
                // lines. One value that cannot be written fails the whole document.
                if (!appendValue(out, entry.second, depth + 1))
                    return false;
            }
            out += indent + "</dict>\n";
            return true;
        }
        case kCFObjectArray:
            out += indent + "<array>\n";
            for (CFTypeRef item : static_cast<const __CFArray*>(value)->values)
                if (!appendValue(out, item, depth + 1))
                    return false;
            out += indent + "</array>\n";
            return true;
        default:
            return false;
    }
}

// ---- reading

class PropertyListParser {
public:
    // Recursive descent over the text, with mPos as the single cursor. Parse functions return a
    // new reference or null, and a null from a nested value ends the whole parse. The text is held
    // by reference, so the string must outlive the parser.
    explicit PropertyListParser(const std::string& text) : mText(text) {}

    CFPropertyListRef parseDocument() {
        skipMisc();
        if (!openTag("plist"))
            return nullptr;
        // The holder owns the value until the closing tag and the end of the text have been
        // checked. Anything but whitespace, comments or declarations after </plist> rejects the
        // document and releases the value.
        CFHolder value(parseValue(0));
        if (!value || !closeTag("plist"))
            return nullptr;
        skipMisc();
        return mPos == mText.size() ? value.release() : nullptr;
    }

private:
    // Whitespace, the XML declaration, the document type and comments.
    void skipMisc() {
        for (;;) {
            while (mPos < mText.size() && std::isspace(static_cast<unsigned char>(mText[mPos])))
                ++mPos;
            if (skipPast("<?", "?>") || skipPast("<!--", "-->") || skipPast("<!DOCTYPE", ">"))
                continue;
            return;
        }
    }

    bool skipPast(const char* start, const char* end) {
        if (mText.compare(mPos, std::strlen(start), start) != 0)
            return false;
        const size_t found = mText.find(end, mPos);
        // An unterminated construct moves the cursor to the end of the text, not beyond it. That
        // matters because string::compare throws for a position past the end, and the tag
        // functions call it without a check.
        mPos = found == std::string::npos ? mText.size() : found + std::strlen(end);
        return true;
    }

    // Reads "<name ...>" or "<name .../>"; selfClosing tells which.
    bool openTag(const std::string& name, bool* selfClosing = nullptr) {
        skipMisc();
        const size_t save = mPos;
        if (mText.compare(mPos, name.size() + 1, "<" + name) != 0)
            return false;
        // The character after the name must end it, so looking for "key" does not match "<keys>".
        // Attributes are skipped unread up to the next '>', as in <plist version="1.0">.
        const size_t after = mPos + name.size() + 1;
        if (after >= mText.size() || (mText[after] != '>' && mText[after] != '/' &&
                                      !std::isspace(static_cast<unsigned char>(mText[after]))))
            return false;
        const size_t end = mText.find('>', after);
        if (end == std::string::npos) {
            mPos = save;
            return false;
        }
        const bool closed = mText[end - 1] == '/';
        // A caller that passes no selfClosing pointer cannot handle an element without content, so
        // "<plist/>" is refused.
        if (closed && !selfClosing) {
            mPos = save;
            return false;
        }
        if (selfClosing)
            *selfClosing = closed;
        mPos = end + 1;
        return true;
    }

    bool closeTag(const std::string& name) {
        skipMisc();
        const std::string tag = "</" + name + ">";
        if (mText.compare(mPos, tag.size(), tag) != 0)
            return false;
        mPos += tag.size();
        return true;
    }

    // Text up to the next '<', with entities decoded.
    bool readText(std::string& out) {
        // Leading whitespace is kept, since it may be part of a string; the number and data
        // parsers deal with it themselves. Text that runs to the end of the file without a '<' is
        // an error.
        const size_t end = mText.find('<', mPos);
        if (end == std::string::npos)
            return false;
        out.clear();
        for (size_t i = mPos; i < end; ++i) {
            if (mText[i] != '&') {
                out += mText[i];
                continue;
            }
            const size_t semicolon = mText.find(';', i);
            // The semicolon must come before the next tag, otherwise a bare '&' would swallow
            // markup. Entities other than the five names below, numeric references included, make
            // the read fail.
            if (semicolon == std::string::npos || semicolon > end)
                return false;
            const std::string entity = mText.substr(i + 1, semicolon - i - 1);
            if (entity == "amp")
                out += '&';
            else if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else
                return false;
            i = semicolon;
        }
        mPos = end;
        return true;
    }

    // "<name>text</name>" or "<name/>" (empty text).
    bool element(const std::string& name, std::string& text) {
        bool selfClosing = false;
        if (!openTag(name, &selfClosing))
            return false;
        text.clear();
        return selfClosing || (readText(text) && closeTag(name));
    }

    // Tries each element name in turn at the cursor. The caller owns the result; booleans fit the
    // same rule because releasing the shared objects does nothing. Null stands for malformed
    // input, an unknown element or too much nesting.
    CFTypeRef parseValue(int depth) {
        if (depth > kMaxNesting)
            return nullptr;
        std::string text;
        if (element("string", text))
            return new __CFString(text, false);
        if (element("integer", text))
            return parseInteger(text);
        if (element("real", text))
            return parseReal(text);
        if (element("data", text))
            return parseData(text);
        // Empty elements: any text between the tags is malformed.
        if (element("true", text))
            return text.empty() ? kCFBooleanTrue : nullptr;
        if (element("false", text))
            return text.empty() ? kCFBooleanFalse : nullptr;
        bool selfClosing = false;
        if (openTag("dict", &selfClosing))
            return parseDictionary(depth, selfClosing);
        if (openTag("array", &selfClosing))
            return parseArray(depth, selfClosing);
        return nullptr;
    }

    static CFTypeRef parseInteger(const std::string& text) {
        const char* begin = text.c_str();
        char* end = nullptr;
        // strtoll reports overflow only through errno, which must be cleared first because success
        // does not reset it. So 9223372036854775808, one above the maximum, is refused rather than
        // clamped. Whitespace is allowed on both sides, but an element with no digits fails.
        errno = 0;
        const long long value = std::strtoll(begin, &end, 10);
        if (end == begin || errno != 0 || !onlySpace(end))
            return nullptr;
        return new __CFNumber(false, value, double(value));
    }

    static CFTypeRef parseReal(const std::string& text) {
        const char* begin = text.c_str();
        char* end = nullptr;
        // Unlike parseInteger, this does not check errno: 1e999 is read as infinity. strtod also
        // accepts the "inf" and "nan" spellings that the writer's format can produce.
        const double value = std::strtod(begin, &end);
        if (end == begin || !onlySpace(end))
            return nullptr;
        return new __CFNumber(true, 0, value);
    }

    // Reverses appendBase64 and ignores whitespace, so wrapped lines are accepted. For "TWE=", T
    // and W give 12 bits, which yield 4D and leave 4; E makes 10, which yield 61 and leave 2
    // filler bits that are dropped.
    static CFTypeRef parseData(const std::string& text) {
        std::vector<UInt8> bytes;
        UInt32 group = 0;
        int bits = 0;
        bool padded = false;
        for (char c : text) {
            if (std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (c == '=') {
                padded = true;
                continue;
            }
            const char* at = std::strchr(kBase64Alphabet, c);
            // After '=' only more padding or whitespace may follow. The '\0' test is needed
            // because strchr also finds the alphabet's terminator, which would pass for a digit of
            // 64.
            if (padded || !at || c == '\0')
                return nullptr;
            // Old bits fall off the top of the unsigned group. That is harmless, since at most the
            // low 12 bits are still needed when a byte is taken out.
            group = (group << 6) | UInt32(at - kBase64Alphabet);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(UInt8((group >> bits) & 0xFF));
            }
        }
        return new __CFData(std::move(bytes));
    }

    CFTypeRef parseDictionary(int depth, bool empty) {
        std::unique_ptr<__CFDictionary, CFReleaser> dictionary(new __CFDictionary());
        if (empty)
            return dictionary.release();
        std::string key;
        while (element("key", key)) {
            CFHolder keyString(new __CFString(key, false));
            CFHolder value(parseValue(depth + 1));
            if (!value)
                return nullptr;
            // The dictionary takes its own references, and the holders drop theirs at the end of
            // each pass. A repeated key replaces the earlier value, so the last one in the file
            // wins.
            CFDictionarySetValue(dictionary.get(), keyString.get(), value.get());
        }
        return closeTag("dict") ? dictionary.release() : nullptr;
    }

    CFTypeRef parseArray(int depth, bool empty) {
        std::vector<CFHolder> items;
        // The closing tag is tested before each item, so "<array></array>" gives an empty array.
        // At the end of the text parseValue returns null, which stops the loop.
        while (!empty && !closeTag("array")) {
            CFHolder item(parseValue(depth + 1));
            if (!item)
                return nullptr;
            items.push_back(std::move(item));
        }
        std::vector<CFTypeRef> values;
        values.reserve(items.size());
        for (const CFHolder& item : items)
            values.push_back(item.get());
        // CFArrayCreate retains each item before the holders release theirs on return, leaving the
        // array as the owner. An empty list passes a count of 0, for which a null data pointer is
        // accepted.
        return CFArrayCreate(nullptr, values.data(), CFIndex(values.size()),
                             &kCFTypeArrayCallBacks);
    }

    static bool onlySpace(const char* p) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        return *p == '\0';
    }

    const std::string& mText;
    size_t mPos = 0;
};

}  // namespace

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    if (error)
        *error = nullptr;
    // Failures are reported by the null result alone; the error output is cleared but not filled
    // in. XML is the one format written.
    if (format != kCFPropertyListXMLFormat_v1_0)
        return nullptr;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    if (!appendValue(out, propertyList, 0))
        return nullptr;
    out += "</plist>\n";
    return new __CFData(std::vector<UInt8>(out.begin(), out.end()));
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
    if (error)
        *error = nullptr;
    const auto* bytes = castCFObject<__CFData>(data, kCFObjectData);
    if (!bytes)
        return nullptr;
    // The parser keeps a reference to this copy, which therefore has to be a named local. Parsed
    // strings own their text, so the result does not depend on it after the return.
    const std::string text(bytes->bytes.begin(), bytes->bytes.end());
    CFPropertyListRef result = PropertyListParser(text).parseDocument();
    // format is written only on success, so after a failure the caller's variable keeps its old
    // value.
    if (result && format)
        *format = kCFPropertyListXMLFormat_v1_0;
    return result;
}
