#pragma once

// Checks and writing of the state blob, apart from the processor so that the
// renderer's preset option and the tests reach the same rules.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace tonvel
{

// A real state is under a kilobyte; anything past this is not one of ours.
constexpr int maxStateBytes = 1 << 20;

// Elements nest three deep in a saved state; the framework's reader recurses once
// per level, so deeper text is refused before it sees it.
constexpr int maxStateNesting = 32;

// True when the framework's XML reader may be given the blob: within the size
// limit, valid UTF-8, well-formed, no document type or entity declarations, no
// references other than the predefined and numeric ones, no duplicate
// attributes, and nested at most maxStateNesting deep. A blob the framework
// refuses by itself (short, wrong magic number, no text) also passes.
bool isSafeStateBlob (const void* data, int sizeInBytes);

// The same rules for the XML text alone (no wrapper).
bool isSafeStateText (const char* text, size_t length);

// Hands the parameter tree only what the format defines for parameters: one
// "PARAM" child per parameter id with a finite value within the parameter's
// range (a non-finite value reads as missing); a later or differently named
// child carrying a parameter's id is dropped. Every other child and attribute
// stays. Linear in the size of the tree.
void sanitiseState (juce::ValueTree& state);

// Writes the tree as the framework's XML state blob, byte for byte as
// AudioProcessor::copyXmlToBinary would, but in time linear in its size.
void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& dest);

} // namespace tonvel
