#include "engine/state/StateBlob.h"

#include "engine/Parameters.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace tonvel
{

namespace
{

constexpr juce::uint32 blobMagic = 0x21324356;

// The framework's escaping of attribute text, newlines included.
bool isPlainXmlChar (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c < 128 && c > 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", static_cast<int> (c)) != nullptr);
}

// The framework writes every character past ASCII as a reference, which can make
// the text three times longer than the state that was read; the compact form keeps
// them as UTF-8.
enum class Escaping
{
    framework,
    compact
};

void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text, Escaping escaping)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        if (c >= 128 && escaping == Escaping::compact)
        {
            char utf8[8] = {};
            juce::CharPointer_UTF8 writer (utf8);
            writer.write (c);
            out.write (utf8, static_cast<size_t> (writer.getAddress() - utf8));
        }
        else if (isPlainXmlChar (c))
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

// The framework writes a double with at most 15 significant digits, which reads
// back as a neighbouring number for some values (0.00007, -3.0000000000000004). Its
// text is kept where it reads back exactly, so such states stay byte for byte as they
// were; elsewhere the shortest text that does is written, still a plain number.
juce::String textOf (const juce::var& value)
{
    auto text = value.toString();
    if (! value.isDouble())
        return text;
    const double number = value;
    if (! std::isfinite (number) || text.getDoubleValue() == number)
        return text;
    char buffer[32];
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), number);
    return juce::String (buffer, static_cast<size_t> (written.ptr - buffer));
}

// Reads one tree back from the framework's binary form, which it writes in
// linear time, and writes it as XML text. The tree's own accessors find a
// property by name only, which would make every save quadratic.
void writeElement (juce::MemoryInputStream& in, juce::MemoryOutputStream& out, Escaping escaping)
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
            writeEscaped (out, binary->toBase64Encoding(), escaping);
        }
        else
        {
            out << name << "=\"";
            writeEscaped (out, textOf (value), escaping);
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
        writeElement (in, out, escaping);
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

namespace
{

void writeBlob (const juce::ValueTree& state, juce::MemoryBlock& dest, Escaping escaping)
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
        writeElement (in, out, escaping);
        out.writeByte (0);
    }
    const auto length = static_cast<juce::uint32> (dest.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (dest.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<juce::uint8> (length >> (8 * i));
}

// What the plug-in itself keeps in its state: the offset, Delta and Live, the help tips, one
// value per parameter and the pitch curve, in a few kilobytes at most.
juce::ValueTree ownPartsOf (const juce::ValueTree& state)
{
    static const juce::Identifier harmOffset { "harmOffset" }, delta { "delta" }, live { "live" }, helpTips { "helpTips" }, id { "id" },
        value { "value" }, curve { "PITCH_OFFSETS" };
    juce::ValueTree own (state.getType());
    if (state.hasProperty (harmOffset))
        own.setProperty (harmOffset, static_cast<double> (state[harmOffset]), nullptr);
    for (const auto& flag : { delta, live })
        if (state.hasProperty (flag))
            own.setProperty (flag, state[flag], nullptr);
    if (state.hasProperty (helpTips))
        own.setProperty (helpTips, static_cast<bool> (state[helpTips]), nullptr);
    for (const auto& info : paramTable)
    {
        const auto param = state.getChildWithProperty (id, info.id);
        if (param.isValid() && param.hasProperty (value))
            own.appendChild (juce::ValueTree ("PARAM", { { id, info.id }, { value, static_cast<double> (param[value]) } }),
                             nullptr);
    }
    // Written by the plug-in itself, at most one entry per note number.
    if (const auto written = state.getChildWithName (curve); written.isValid() && written.getNumChildren() <= 128)
        own.appendChild (written.createCopy(), nullptr);
    return own;
}

} // namespace

void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& dest)
{
    // A blob larger than reading accepts would be refused at the next load and the
    // project would open at defaults: such a state is written compactly, and if
    // that is still too large, with the plug-in's own parts only.
    writeBlob (state, dest, Escaping::framework);
    if (dest.getSize() > static_cast<size_t> (maxStateBytes))
        writeBlob (state, dest, Escaping::compact);
    if (dest.getSize() > static_cast<size_t> (maxStateBytes))
        writeBlob (ownPartsOf (state), dest, Escaping::framework);
}

} // namespace tonvel
