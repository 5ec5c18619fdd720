#pragma once

// The state blob's limits, checks and writing, apart from the processor so that
// the renderer's preset option and the tests reach the same rules. Reading is in
// StateReader.h.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace tonvel
{

// A real state is under a kilobyte; anything past this is not one of ours.
constexpr int maxStateBytes = 1 << 20;

// Elements nest two deep in a saved state; reading refuses deeper ones.
constexpr int maxStateNesting = 32;

// Hands the parameter tree only what the format defines for parameters: one
// "PARAM" child per parameter id with a finite value within the parameter's
// range (a non-finite value reads as missing); a later or differently named
// child carrying a parameter's id is dropped. Every other child and attribute
// stays. Linear in the size of the tree.
void sanitiseState (juce::ValueTree& state);

// Writes the tree as the framework's XML state blob, byte for byte as
// AudioProcessor::copyXmlToBinary would, but in time linear in its size. A blob
// that would be larger than maxStateBytes is written so that it stays within it
// (see StateBlob.cpp): reading never refuses what was saved.
void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& dest);

} // namespace tonvel
