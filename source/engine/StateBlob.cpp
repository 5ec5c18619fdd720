#include "engine/StateBlob.h"

#include "engine/Parameters.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tonvel
{

namespace
{

constexpr juce::uint32 blobMagic = 0x21324356;

bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The ASCII characters the framework's reader takes as part of a name. A name
// touching any non-ASCII character is refused instead, so that the scanner and
// the framework can never split the text differently.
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

// A single forward pass over the text with an explicit stack of open elements:
// its work and memory are linear in the text whatever the text is. It accepts a
// strict subset of what the framework's reader accepts, and on that subset both
// see the same elements at the same depths.
class Scanner
{
public:
    Scanner (const char* text, size_t length) : p (text), end (text + length) {}

    bool document()
    {
        if (! skipMisc())
            return false;
        if (! startTag())
            return false;
        while (! open.empty())
            if (! contentStep())
                return false;
        return true; // what follows the root element is never read
    }

private:
    bool startsWith (const char* literal) const
    {
        const size_t n = std::strlen (literal);
        return static_cast<size_t> (end - p) >= n && std::memcmp (p, literal, n) == 0;
    }

    // Moves past the first occurrence of `literal` from here on.
    bool skipPast (const char* literal)
    {
        const size_t n = std::strlen (literal);
        for (; static_cast<size_t> (end - p) >= n; ++p)
        {
            if (std::memcmp (p, literal, n) == 0)
            {
                p += n;
                return true;
            }
        }
        return false;
    }

    bool skipSpace()
    {
        const char* start = p;
        while (p < end && isSpace (*p))
            ++p;
        return p != start;
    }

    // Comments and processing instructions; the framework skips them wherever it
    // skips white space. Document types and every other declaration are refused.
    bool skipCommentOrInstruction (bool& skipped)
    {
        skipped = true;
        if (startsWith ("<!--"))
            return (p += 4, skipPast ("-->"));
        if (startsWith ("<?"))
            return (p += 2, skipPast ("?>"));
        skipped = false;
        return true;
    }

    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            bool skipped = false;
            if (! skipCommentOrInstruction (skipped))
                return false;
            if (! skipped)
                return true;
        }
    }

    bool name (std::string_view& out)
    {
        const char* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        if (p == start || (p < end && static_cast<unsigned char> (*p) >= 0x80))
            return false;
        out = std::string_view (start, static_cast<size_t> (p - start));
        return true;
    }

    // The five predefined entities and numeric references to real characters;
    // nothing that would need a document type to mean something.
    bool reference()
    {
        ++p; // '&'
        for (const char* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (named))
                return (p += std::strlen (named), true);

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
        if (p == end || digits == 0)
            return false;
        ++p;
        return code >= 1 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    bool quotedValue()
    {
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p == '&')
            {
                if (! reference())
                    return false;
            }
            else
                ++p;
        }
        return p < end && (++p, true);
    }

    // At '<' of a start tag: reads the tag with its attributes.
    bool startTag()
    {
        if (p == end || *p != '<')
            return false;
        ++p;
        std::string_view tag;
        if (! name (tag))
            return false;

        attributeNames.clear();
        for (;;)
        {
            const bool spaced = skipSpace();
            if (p == end)
                return false;
            if (*p == '/')
                return end - p >= 2 && p[1] == '>' && (p += 2, true);
            if (*p == '>')
            {
                ++p;
                if (open.size() >= static_cast<size_t> (maxStateNesting))
                    return false;
                open.push_back (tag);
                return true;
            }
            std::string_view attribute;
            if (! spaced || ! name (attribute) || ! attributeNames.insert (attribute).second)
                return false;
            skipSpace();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (! quotedValue())
                return false;
        }
    }

    bool contentStep()
    {
        if (p == end)
            return false;
        if (*p == '&')
            return reference();
        if (*p != '<')
            return (++p, true);

        bool skipped = false;
        if (! skipCommentOrInstruction (skipped))
            return false;
        if (skipped)
            return true;
        if (startsWith ("<![CDATA["))
            return (p += 9, skipPast ("]]>"));
        if (startsWith ("</"))
        {
            p += 2;
            std::string_view tag;
            if (! name (tag) || tag != open.back())
                return false;
            skipSpace();
            if (p == end || *p != '>')
                return false;
            ++p;
            open.pop_back();
            return true;
        }
        return startTag();
    }

    const char* p;
    const char* const end;
    std::vector<std::string_view> open;
    std::unordered_set<std::string_view> attributeNames;
};

// The text the framework's reader would parse: from offset 8, up to the stored
// length, the end of the data or a zero byte. Null when it refuses the blob by itself.
const char* storedText (const void* data, int sizeInBytes, size_t& length)
{
    length = 0;
    if (sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != blobMagic)
        return nullptr;
    const auto stored = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (stored <= 0)
        return nullptr;
    const auto limit = static_cast<size_t> (juce::jmin (stored, sizeInBytes - 8));
    while (length < limit && bytes[8 + length] != 0)
        ++length;
    return length > 0 ? bytes + 8 : nullptr;
}

// The framework's escaping of attribute text, newlines included.
bool isPlainXmlChar (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c < 128 && c > 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", static_cast<int> (c)) != nullptr);
}

void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        if (isPlainXmlChar (c))
            out.writeByte (static_cast<char> (c));
        else if (c == '&')
            out << "&amp;";
        else if (c == '"')
            out << "&quot;";
        else if (c == '>')
            out << "&gt;";
        else if (c == '<')
            out << "&lt;";
        else
            out << "&#" << static_cast<int> (c) << ';';
    }
}

// Reads one tree back from the framework's binary form, which it writes in
// linear time, and writes it as XML text. The tree's own accessors find a
// property by name only, which would make every save quadratic.
void writeElement (juce::MemoryInputStream& in, juce::MemoryOutputStream& out)
{
    const auto type = in.readString();
    out.writeByte ('<');
    out << type;

    const int numProperties = in.readCompressedInt();
    for (int i = 0; i < numProperties; ++i)
    {
        const auto name = in.readString();
        const auto value = juce::var::readFromStream (in);
        out.writeByte (' ');
        if (auto* binary = value.getBinaryData())
        {
            out << "base64:" << name << "=\"";
            writeEscaped (out, binary->toBase64Encoding());
        }
        else
        {
            out << name << "=\"";
            writeEscaped (out, value.toString());
        }
        out.writeByte ('"');
    }

    const int numChildren = in.readCompressedInt();
    if (numChildren <= 0)
    {
        out << "/>";
        return;
    }
    out.writeByte ('>');
    for (int i = 0; i < numChildren; ++i)
        writeElement (in, out);
    out << "</" << type << ">";
}

int parameterIndexOf (const juce::ValueTree& child)
{
    static const juce::Identifier idProperty { "id" };
    const auto* id = child.getPropertyPointer (idProperty);
    if (id == nullptr)
        return -1;
    for (size_t i = 0; i < paramTable.size(); ++i)
        if (*id == juce::var (paramTable[i].id))
            return static_cast<int> (i);
    return -1;
}

void sanitiseValue (juce::ValueTree& param, const ParamInfo& info)
{
    static const juce::Identifier valueProperty { "value" };
    if (! param.hasProperty (valueProperty))
        return;
    const double value = param.getProperty (valueProperty);
    if (! std::isfinite (value))
    {
        param.removeProperty (valueProperty, nullptr);
        return;
    }
    const double inRange = juce::jlimit (static_cast<double> (info.minValue), static_cast<double> (info.maxValue), value);
    if (inRange != value)
        param.setProperty (valueProperty, inRange, nullptr);
}

} // namespace

bool isSafeStateText (const char* text, size_t length)
{
    return juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)) && Scanner (text, length).document();
}

bool isSafeStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes > maxStateBytes)
        return false;
    size_t length = 0;
    const char* text = storedText (data, sizeInBytes, length);
    return text == nullptr || isSafeStateText (text, length);
}

void sanitiseState (juce::ValueTree& state)
{
    static const juce::Identifier paramType { "PARAM" };
    std::array<bool, numParams> taken {};
    std::vector<juce::ValueTree> kept;
    kept.reserve (static_cast<size_t> (state.getNumChildren()));
    bool dropped = false;

    for (auto child : state)
    {
        const int index = parameterIndexOf (child);
        if (index < 0)
        {
            kept.push_back (child);
            continue;
        }
        const auto slot = static_cast<size_t> (index);
        if (taken[slot] || ! child.hasType (paramType))
        {
            dropped = true;
            continue;
        }
        taken[slot] = true;
        sanitiseValue (child, paramTable[slot]);
        kept.push_back (child);
    }

    // Rebuilt in one go: removing children one by one is quadratic.
    if (dropped)
    {
        state.removeAllChildren (nullptr);
        for (auto& child : kept)
            state.appendChild (child, nullptr);
    }
}

void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& dest)
{
    juce::MemoryOutputStream binary;
    state.writeToStream (binary);
    juce::MemoryInputStream in (binary.getData(), binary.getDataSize(), false);

    dest.reset();
    {
        juce::MemoryOutputStream out (dest, false);
        out.writeInt (static_cast<int> (blobMagic));
        out.writeInt (0);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
        writeElement (in, out);
        out.writeByte (0);
    }
    const auto length = static_cast<juce::uint32> (dest.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (dest.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<juce::uint8> (length >> (8 * i));
}

} // namespace tonvel
