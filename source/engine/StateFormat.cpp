// The state blob the host stores in its project: the framework's binary wrapper
// around the single-line XML of the parameter tree.
#include "TonvelProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier stateType { "TONVEL" };
const juce::Identifier harmOffsetId { "harmOffset" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier valueId { "value" };
constexpr double defaultHarmOffset = -8.0;

// Project files are shared between people: a "nan" or "inf" value would reach
// the filters and silence the track for good. Such values read as missing.
void dropNonFiniteValues (juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        if (! child.hasType (paramType) || ! child.hasProperty (valueId))
            continue;
        if (! std::isfinite (static_cast<double> (child.getProperty (valueId))))
            child.removeProperty (valueId, nullptr);
    }
}
// The text the framework's reader would parse: from offset 8, up to the stored
// length, the end of the data or a zero byte. Empty when it would refuse the blob.
const char* storedText (const void* data, int sizeInBytes, int& length)
{
    length = 0;
    if (sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    const auto stored = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (stored <= 0)
        return nullptr;
    const int limit = juce::jmin (stored, sizeInBytes - 8);
    while (length < limit && bytes[8 + length] != 0)
        ++length;
    return bytes + 8;
}

// Deepest element nesting of an XML text. Errs on the deep side: markup inside
// comments or character data counts as elements. The framework's reader
// recurses once per level.
int nestingDepth (const char* text, int length)
{
    int depth = 0, deepest = 0;
    bool inTag = false;
    char quote = 0;
    for (int i = 0; i < length; ++i)
    {
        const char c = text[i];
        const char next = i + 1 < length ? text[i + 1] : 0;
        if (inTag)
        {
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '/' && next == '>')
                depth = juce::jmax (0, depth - 1), inTag = false, ++i;
            else if (c == '>')
                inTag = false;
        }
        else if (c == '<')
        {
            inTag = true;
            if (next == '/')
                depth = juce::jmax (0, depth - 1);
            else if (next != '?' && next != '!')
                deepest = juce::jmax (deepest, ++depth);
        }
    }
    return deepest;
}

// Shared project files may be damaged or made by hand. The framework's XML reader
// can step past the end of text that is not valid UTF-8, and runs out of stack on
// absurdly deep nesting; such blobs are refused before it sees them. A real state
// is three levels deep at most.
bool safeToParse (const void* data, int sizeInBytes)
{
    constexpr int maxNesting = 256;
    int length = 0;
    const char* text = storedText (data, sizeInBytes, length);
    if (text == nullptr)
        return true; // the framework refuses it by itself
    return juce::CharPointer_UTF8::isValidString (text, length) && nestingDepth (text, length) <= maxNesting;
}
} // namespace

void TonvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (harmOffsetId, harmOffsetShared.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TonvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! safeToParse (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType (stateType))
        return;

    double offset = defaultHarmOffset;
    if (tree.hasProperty (harmOffsetId))
    {
        offset = static_cast<double> (tree.getProperty (harmOffsetId));
        if (! std::isfinite (offset))
            offset = defaultHarmOffset;
    }
    dropNonFiniteValues (tree);

    harmOffsetShared.exchange (offset);
    harmOffsetChanged.exchange (true);
    parameters.replaceState (tree);
    matchParametersToState();
}
