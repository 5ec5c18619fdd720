#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tonvelapp
{

// The framework's FLAC reader turns a frame it cannot decode into silence
// without a word, and after a lost frame it goes on one frame out of place. This
// checks every frame of the file against its checksums and its place in the
// stream and gives the samples lost, so that they can be read as silence and the
// rest in place.
struct FlacDamage
{
    std::vector<juce::Range<juce::int64>> lost; // in order, apart
    // Empty when all frames are intact, else how many samples were lost and
    // where (`rate` for the times, `length` the stream's samples).
    std::string warning;
};

FlacDamage damagedFlacFrames (const juce::File& file, double rate, juce::int64 length);

} // namespace tonvelapp
