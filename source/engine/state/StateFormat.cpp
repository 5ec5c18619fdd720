// The state blob the host stores in its project: the framework's binary wrapper
// around the single-line XML of the parameter tree.
#include "engine/state/StateFormat.h"

#include "engine/dsp/Defaults.h"
#include "engine/state/StateBlob.h"
#include "engine/state/StateReader.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
const juce::Identifier stateType { "TONVEL" };
const juce::Identifier harmOffsetId { "harmOffset" };
const juce::Identifier deltaId { "delta" };
const juce::Identifier liveId { "live" };
const juce::Identifier curveType { "PITCH_OFFSETS" };
const juce::Identifier offsetType { "OFFSET" };
const juce::Identifier noteId { "note" };
const juce::Identifier dbId { "dB" };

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

double usableHarmOffset (double offsetDb) noexcept
{
    // As with the parameters: not a number reads as missing, too far as the nearest end.
    return std::isfinite (offsetDb) ? std::clamp (offsetDb, -harmOffsetLimitDb, harmOffsetLimitDb) : defaultHarmOffsetDb;
}

double harmOffsetOf (const juce::ValueTree& state)
{
    return usableHarmOffset (state.getProperty (harmOffsetId, defaultHarmOffsetDb));
}

bool deltaOf (const juce::ValueTree& state)
{
    return state.getProperty (deltaId).toString() == "1";
}

bool liveOf (const juce::ValueTree& state)
{
    return state.getProperty (liveId).toString() == "1";
}

PitchCurve pitchCurveOf (const juce::ValueTree& state)
{
    PitchCurve curve {};
    const auto element = state.getChildWithName (curveType);
    if (! element.isValid())
        return curve;
    std::array<bool, 128> read {};
    for (const auto& entry : element)
    {
        if (! entry.hasType (offsetType))
            continue;
        // Only a plain whole number names a note: "40.5" or "1e1" name none.
        const auto note = entry.getProperty (noteId).toString();
        if (note.isEmpty() || note.length() > 3 || ! note.containsOnly ("0123456789"))
            continue;
        const int n = note.getIntValue();
        if (n > 127 || read[static_cast<size_t> (n)])
            continue;
        read[static_cast<size_t> (n)] = true;
        const auto text = entry.getProperty (dbId).toString().trim();
        curve[static_cast<size_t> (n)] = text.isEmpty() ? 0.0f : usableOffset (text.getDoubleValue());
    }
    return curve;
}

void removePitchCurve (juce::ValueTree& state)
{
    for (auto element = state.getChildWithName (curveType); element.isValid(); element = state.getChildWithName (curveType))
        state.removeChild (element, nullptr);
}

void writeState (juce::ValueTree state, const StateExtras& extras, juce::MemoryBlock& dest)
{
    state.setProperty (harmOffsetId, extras.harmOffsetDb, nullptr);
    // A restored tree still holds what the state it came from said, whatever it said.
    if (extras.delta)
        state.setProperty (deltaId, 1, nullptr);
    else
        state.removeProperty (deltaId, nullptr);
    if (extras.live)
        state.setProperty (liveId, 1, nullptr);
    else
        state.removeProperty (liveId, nullptr);
    removePitchCurve (state);
    if (! isFlat (extras.curve))
    {
        juce::ValueTree element (curveType);
        for (size_t n = 0; n < extras.curve.size(); ++n)
            if (extras.curve[n] != 0.0f)
                // One decimal is the curve's whole precision, and reads back as the same float.
                element.appendChild (juce::ValueTree (offsetType, { { noteId, static_cast<int> (n) },
                                                                    { dbId, juce::String (extras.curve[n], 1) } }),
                                     nullptr);
        state.appendChild (element, nullptr);
    }
    writeStateBlob (state, dest);
}

} // namespace tonvel
