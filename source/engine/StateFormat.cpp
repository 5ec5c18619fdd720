// The state blob the host stores in its project: the framework's binary wrapper
// around the single-line XML of the parameter tree.
#include "engine/StateBlob.h"
#include "engine/StateReader.h"
#include "engine/TonvelProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier stateType { "TONVEL" };
const juce::Identifier harmOffsetId { "harmOffset" };

// A learned offset is a mean of harmonic-minus-fundamental levels, whose powers
// are floored at -120 dB; an offset further out came from somewhere else.
constexpr double harmOffsetLimitDb = 120.0;

// Shared project files may be damaged or made by hand; they are read by the
// state's own reader (StateReader.h).
juce::ValueTree readStateTree (const void* data, int sizeInBytes)
{
    auto tree = tonvel::readStateBlob (data, sizeInBytes);
    if (! tree.hasType (stateType))
        return {};
    // A "nan" or "inf" would reach the filters and silence the track for good.
    tonvel::sanitiseState (tree);
    return tree;
}

double harmOffsetOf (const juce::ValueTree& tree)
{
    // As with the parameters: not a number reads as missing, too far as the nearest end.
    const double offset = tree.getProperty (harmOffsetId, tonvel::defaultHarmOffsetDb);
    return std::isfinite (offset) ? std::clamp (offset, -harmOffsetLimitDb, harmOffsetLimitDb)
                                  : tonvel::defaultHarmOffsetDb;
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
