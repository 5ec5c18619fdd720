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
// The framework's XML reader can step past the end of text that is not valid
// UTF-8 (a damaged or hand-made project file). Only the text it would parse is
// checked: up to the stored length, the end of the data or a zero byte.
bool textIsValidUtf8 (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;
    const auto* bytes = static_cast<const char*> (data);
    const auto stored = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (stored <= 0)
        return true;
    return juce::CharPointer_UTF8::isValidString (bytes + 8, juce::jmin (stored, sizeInBytes - 8));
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
    if (data == nullptr || ! textIsValidUtf8 (data, sizeInBytes))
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
}
