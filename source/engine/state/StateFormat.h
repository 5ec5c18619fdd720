#pragma once

// The state the host stores in its project: the parameter tree under a "TONVEL"
// root, with the learned harmonic offset (and Delta, when on) as properties of the root, written as
// the framework's binary wrapper around single-line XML (StateBlob.h).

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tonvel
{

// The tree to restore from a blob: sanitised (sanitiseState), or invalid for a
// blob that is not a state of this plug-in or is damaged.
juce::ValueTree readState (const void* data, int sizeInBytes);

// The harmonic offset a read tree carries, dB: the default when it has none or
// not a number, the nearest end of the range when it is out of it.
double harmOffsetOf (const juce::ValueTree& state);

// Whether a read tree has Delta on: only an attribute of exactly "1" is on; none,
// "0" and anything else (a number of another value, NaN, text) read as off.
bool deltaOf (const juce::ValueTree& state);

// Writes the parameter tree with the harmonic offset, and with delta="1" only while
// Delta is on, so a state with it off is the state written before it existed.
void writeState (juce::ValueTree state, double harmOffsetDb, bool delta, juce::MemoryBlock& dest);

} // namespace tonvel
