#pragma once

// The state the host stores in its project: the parameter tree under a "TONVEL"
// root, with the learned harmonic offset (and Delta, when on) as properties of the
// root and the pitch curve (when not flat) as one more child, written as the
// framework's binary wrapper around single-line XML (StateBlob.h).

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/dsp/PitchCurve.h"

namespace tonvel
{

// The tree to restore from a blob: sanitised (sanitiseState), or invalid for a
// blob that is not a state of this plug-in or is damaged.
juce::ValueTree readState (const void* data, int sizeInBytes);

// A harmonic offset as the state keeps it (dB): the default for not a number, the
// nearest end of the range beyond it.
double usableHarmOffset (double offsetDb) noexcept;

// The harmonic offset a read tree carries, dB: the default when it has none or
// not a number, the nearest end of the range when it is out of it.
double harmOffsetOf (const juce::ValueTree& state);

// Whether a read tree has Delta on: only an attribute of exactly "1" is on; none,
// "0" and anything else (a number of another value, NaN, text) read as off.
bool deltaOf (const juce::ValueTree& state);

// Whether a read tree has Live on: as for Delta, only an attribute of exactly "1".
bool liveOf (const juce::ValueTree& state);

// The pitch curve a read tree carries: flat without one. Each entry names a note
// number (0..127; others, and repeats of one already read, are skipped) and its
// offset, read as the curve holds offsets (usableOffset): not a number as 0, too far
// as the nearest end.
PitchCurve pitchCurveOf (const juce::ValueTree& state);

// The tree without its pitch curve: the parameter tree keeps parameters only.
void removePitchCurve (juce::ValueTree& state);

// What the state holds besides the parameters.
struct StateExtras
{
    double harmOffsetDb = 0.0;
    bool delta = false;
    PitchCurve curve {};
    bool live = false;
};

// Writes the parameter tree with the extras: delta="1" and live="1" only while on, the
// curve's element only while it is not flat, so a state with both at their defaults
// is the state written before either existed.
void writeState (juce::ValueTree state, const StateExtras& extras, juce::MemoryBlock& dest);

} // namespace tonvel
