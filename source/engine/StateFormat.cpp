// The state blob the host stores in its project: the framework's binary wrapper
// around the single-line XML of the parameter tree.
#include "engine/StateBlob.h"
#include "engine/TonvelProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier stateType { "TONVEL" };
const juce::Identifier harmOffsetId { "harmOffset" };

// Shared project files may be damaged or made by hand. The framework's XML reader
// expands entities without limit and recurses once per level of nesting; blobs
// it could choke on are refused before it sees them (see isSafeStateBlob).
juce::ValueTree readStateTree (const void* data, int sizeInBytes)
{
    if (! tonvel::isSafeStateBlob (data, sizeInBytes))
        return {};
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType (stateType))
        return {};
    // A "nan" or "inf" would reach the filters and silence the track for good.
    tonvel::sanitiseState (tree);
    return tree;
}

double harmOffsetOf (const juce::ValueTree& tree)
{
    const double offset = tree.getProperty (harmOffsetId, tonvel::defaultHarmOffsetDb);
    return std::isfinite (offset) ? offset : tonvel::defaultHarmOffsetDb;
}
} // namespace

void TonvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (harmOffsetId, harmOffsetShared.load(), nullptr);
    tonvel::writeStateBlob (state, destData);
}

void TonvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    applyState (data, sizeInBytes);
}

bool TonvelProcessor::applyState (const void* data, int sizeInBytes)
{
    auto tree = readStateTree (data, sizeInBytes);
    if (! tree.isValid())
        return false;

    harmOffsetShared.exchange (harmOffsetOf (tree));
    harmOffsetChanged.exchange (true);
    parameters.replaceState (tree);
    matchParametersToState();
    return true;
}
