#include "engine/state/StateReader.h"

#include "engine/state/Utf8.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tonvel
{

namespace
{

constexpr juce::uint32 blobMagic = 0x21324356;

bool isStrictUtf8 (const char* text, size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* end = p + length;
    while (p < end)
    {
        const size_t n = utf8SequenceLength (p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

void appendUtf8 (std::string& out, juce::uint32 code)
{
    if (code < 0x80)
        out += static_cast<char> (code);
    else if (code < 0x800)
        out += { static_cast<char> (0xc0 | (code >> 6)), static_cast<char> (0x80 | (code & 0x3f)) };
    else if (code < 0x10000)
        out += { static_cast<char> (0xe0 | (code >> 12)), static_cast<char> (0x80 | ((code >> 6) & 0x3f)),
                 static_cast<char> (0x80 | (code & 0x3f)) };
    else
        out += { static_cast<char> (0xf0 | (code >> 18)), static_cast<char> (0x80 | ((code >> 12) & 0x3f)),
                 static_cast<char> (0x80 | ((code >> 6) & 0x3f)), static_cast<char> (0x80 | (code & 0x3f)) };
}

bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

int digitValue (char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A single forward pass with an explicit stack of open elements. Every step
// moves forward, and a reference is at most a dozen bytes, so the work is linear
// in the text.
class Reader
{
public:
    Reader (const char* text, size_t length) : p (text), end (text + length) {}

    juce::ValueTree document()
    {
        juce::ValueTree root;
        if (! skipMisc() || ! element (root))
            return {};
        while (! open.empty())
            if (! contentStep())
                return {};
        return root; // what follows the root element is never read
    }

private:
    struct Open
    {
        std::string_view tag;
        juce::ValueTree tree;
    };

    bool startsWith (std::string_view literal) const
    {
        return static_cast<size_t> (end - p) >= literal.size() && std::memcmp (p, literal.data(), literal.size()) == 0;
    }

    bool skipPast (std::string_view literal)
    {
        const std::string_view rest (p, static_cast<size_t> (end - p));
        const size_t at = rest.find (literal);
        if (at == std::string_view::npos)
            return false;
        p += at + literal.size();
        return true;
    }

    bool skipSpace()
    {
        const char* start = p;
        while (p < end && isSpace (*p))
            ++p;
        return p != start;
    }

    // Comments and processing instructions, wherever white space may stand.
    // Document types and other declarations are refused, and so are "<!-->" and
    // "<?>", which other readers take as closed where they open.
    bool skipCommentOrInstruction (bool& skipped)
    {
        skipped = true;
        if (startsWith ("<!--"))
            return (p += 4, ! startsWith (">") && ! startsWith ("->") && skipPast ("-->"));
        if (startsWith ("<?"))
            return (p += 2, ! startsWith (">") && skipPast ("?>"));
        skipped = false;
        return true;
    }

    bool skipMisc()
    {
        for (bool skipped = true; skipped;)
        {
            skipSpace();
            if (! skipCommentOrInstruction (skipped))
                return false;
        }
        return true;
    }

    // ASCII names only, not starting as a number would: a name touching any
    // other character is refused rather than read one way here and another by a
    // later reader.
    bool name (std::string_view& out)
    {
        const char* start = p;
        if (p == end || (*p >= '0' && *p <= '9') || *p == '-' || *p == '.')
            return false;
        while (p < end && isNameChar (*p))
            ++p;
        if (p == start || (p < end && static_cast<unsigned char> (*p) >= 0x80))
            return false;
        out = std::string_view (start, static_cast<size_t> (p - start));
        return true;
    }

    // At '&': the five predefined entities and numeric references to real
    // characters, appended to `out` as UTF-8.
    bool reference (std::string& out)
    {
        ++p;
        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };
        for (const auto& [entity, character] : named)
            if (startsWith (entity))
                return (p += entity.size(), out += character, true);

        if (p == end || *p != '#')
            return false;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        juce::uint32 code = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p)
        {
            const int d = digitValue (*p, hex);
            if (d < 0 || ++digits > (hex ? 6 : 7))
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<juce::uint32> (d);
        }
        if (p == end || digits == 0 || code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++p;
        appendUtf8 (out, code);
        return true;
    }

    bool quotedValue (std::string& out)
    {
        out.clear();
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p == '&')
            {
                if (! reference (out))
                    return false;
                continue;
            }
            const char* start = p;
            while (p < end && *p != quote && *p != '&')
                ++p;
            out.append (start, static_cast<size_t> (p - start));
        }
        return p < end && (++p, true);
    }

    // The framework's tree stores an attribute named "base64:x" as the binary property
    // "x", decoded from its value: the count must be safe, and "x" is one more name
    // that may not be given twice.
    bool frameworkDecodes (std::string_view attribute, const std::string& text)
    {
        constexpr std::string_view prefix = "base64:";
        if (attribute.substr (0, prefix.size()) != prefix)
            return true;
        return attribute.size() > prefix.size() && base64CountIsSafe (text, static_cast<size_t> (maxStateBytes))
               && attributeNames.insert (attribute.substr (prefix.size())).second;
    }

    // Appends the attribute to the element's flat text with only the escapes the
    // flat text needs.
    void addAttribute (std::string_view attribute, const std::string& text)
    {
        flat += ' ';
        flat.append (attribute);
        flat += "=\"";
        for (char c : text)
        {
            if (c == '&')
                flat += "&amp;";
            else if (c == '"')
                flat += "&quot;";
            else
                flat += c;
        }
        flat += '"';
    }

    // A tree's properties can be given in linear time only from an XML element,
    // and an element's attributes only by the framework's reader: it reads a flat
    // element this reader wrote itself from names and values already checked, so
    // nothing it is given can nest, expand or hide.
    juce::ValueTree treeOf (std::string_view tag, bool withAttributes)
    {
        const juce::Identifier type (juce::String::fromUTF8 (tag.data(), static_cast<int> (tag.size())));
        if (! withAttributes)
            return juce::ValueTree (type);
        flat += "/>";
        const auto xml = juce::parseXML (juce::String::fromUTF8 (flat.data(), static_cast<int> (flat.size())));
        if (xml == nullptr || xml->getTagName() != type.toString())
            return {};
        return juce::ValueTree::fromXml (*xml);
    }

    // At '<' of a start tag: reads the tag, makes its tree and adds it to the open
    // element, or makes it the root.
    bool element (juce::ValueTree& root)
    {
        if (p == end || *p != '<')
            return false;
        ++p;
        std::string_view tag;
        if (! name (tag))
            return false;

        attributeNames.clear();
        flat.assign ("<").append (tag);
        bool empty = false;
        for (;;)
        {
            const bool spaced = skipSpace();
            if (p == end)
                return false;
            if (*p == '/' || *p == '>')
            {
                empty = *p == '/';
                if (empty && (end - p < 2 || p[1] != '>'))
                    return false;
                p += empty ? 2 : 1;
                break;
            }
            std::string_view attribute;
            if (! spaced || ! name (attribute) || ! attributeNames.insert (attribute).second)
                return false;
            skipSpace();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (! quotedValue (value) || ! frameworkDecodes (attribute, value))
                return false;
            addAttribute (attribute, value);
        }

        auto tree = treeOf (tag, ! attributeNames.empty());
        if (! tree.isValid())
            return false;
        if (open.empty())
            root = tree;
        else
            open.back().tree.appendChild (tree, nullptr);

        if (! empty)
        {
            if (open.size() >= static_cast<size_t> (maxStateNesting))
                return false;
            open.push_back ({ tag, tree });
        }
        return true;
    }

    bool closeTag()
    {
        p += 2;
        std::string_view tag;
        if (! name (tag) || tag != open.back().tag)
            return false;
        skipSpace();
        if (p == end || *p != '>')
            return false;
        ++p;
        open.pop_back();
        return true;
    }

    // Text between elements has no place in a tree; it is checked and dropped.
    bool contentStep()
    {
        if (p == end)
            return false;
        if (*p == '&')
            return (value.clear(), reference (value));
        if (*p != '<')
        {
            while (p < end && *p != '<' && *p != '&')
                ++p;
            return true;
        }

        bool skipped = false;
        if (! skipCommentOrInstruction (skipped))
            return false;
        if (skipped)
            return true;
        if (startsWith ("<![CDATA["))
            return (p += 9, skipPast ("]]>"));
        if (startsWith ("</"))
            return closeTag();
        juce::ValueTree unused;
        return element (unused);
    }

    const char* p;
    const char* const end;
    std::vector<Open> open;
    std::unordered_set<std::string_view> attributeNames;
    std::string value; // the attribute value being read, decoded
    std::string flat;  // the element being read, as flat XML
};

} // namespace

juce::ValueTree readStateText (const char* text, size_t length)
{
    if (text == nullptr || length == 0 || ! isStrictUtf8 (text, length))
        return {};
    return Reader (text, length).document();
}

bool base64CountIsSafe (std::string_view text, size_t limit)
{
    const size_t dot = text.find ('.');
    if (dot == std::string_view::npos)
        return true;
    if (dot == 0 || dot > 10)
        return false;
    size_t count = 0;
    for (char c : text.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + static_cast<size_t> (c - '0');
    }
    // Each character carries six bits; a count the characters cannot fill is not an
    // encoding the framework wrote.
    const size_t characters = text.size() - dot - 1;
    return count <= limit && count <= (characters * 3 + 3) / 4;
}

juce::ValueTree readStateBlob (const void* data, int sizeInBytes)
{
    // The wrapper as the framework reads it: the text starts at offset 8 and runs
    // to the stored length, the end of the data or a zero byte, whichever is first.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxStateBytes)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != blobMagic)
        return {};
    const auto stored = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (stored <= 0)
        return {};
    const auto limit = static_cast<size_t> (juce::jmin (stored, sizeInBytes - 8));
    const auto length = static_cast<size_t> (std::find (bytes + 8, bytes + 8 + limit, '\0') - (bytes + 8));
    return readStateText (bytes + 8, length);
}

} // namespace tonvel
