// The state blob the host stores in its project: the framework's binary wrapper
// around the single-line XML of the parameter tree.
#include "engine/state/StateFormat.h"

#include "engine/dsp/Defaults.h"
#include "engine/state/StateBlob.h"
#include "engine/state/StateReader.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier stateType { "TONVEL" };
const juce::Identifier harmOffsetId { "harmOffset" };
const juce::Identifier deltaId { "delta" };

// A learned offset is a mean of harmonic-minus-fundamental levels, whose powers
// are floored at -120 dB; an offset further out came from somewhere else.
constexpr double harmOffsetLimitDb = 120.0;
} // namespace

namespace tonvel
{

// Shared project files may be damaged or made by hand; they are read by the
// state's own reader (StateReader.h).
juce::ValueTree readState (const void* data, int sizeInBytes)
{
    auto tree = readStateBlob (data, sizeInBytes);
    if (! tree.hasType (stateType))
        return {};
    // A "nan" or "inf" would reach the filters and silence the track for good.
    sanitiseState (tree);
    return tree;
}

double harmOffsetOf (const juce::ValueTree& state)
{
    // As with the parameters: not a number reads as missing, too far as the nearest end.
    const double offset = state.getProperty (harmOffsetId, defaultHarmOffsetDb);
    return std::isfinite (offset) ? std::clamp (offset, -harmOffsetLimitDb, harmOffsetLimitDb)
                                  : defaultHarmOffsetDb;
}

bool deltaOf (const juce::ValueTree& state)
{
    return state.getProperty (deltaId).toString() == "1";
}

void writeState (juce::ValueTree state, double harmOffsetDb, bool delta, juce::MemoryBlock& dest)
{
    state.setProperty (harmOffsetId, harmOffsetDb, nullptr);
    // A restored tree still holds what the state it came from said, whatever it said.
    if (delta)
        state.setProperty (deltaId, 1, nullptr);
    else
        state.removeProperty (deltaId, nullptr);
    writeStateBlob (state, dest);
}

} // namespace tonvel
