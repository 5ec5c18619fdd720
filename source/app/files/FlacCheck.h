#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tonvelapp
{

// The framework's FLAC reader turns a frame it cannot decode into silence
// without a word. This checks every frame of the file against its checksums
// and its place in the stream: empty when all are intact, else a warning with
// how many samples were lost and where (`rate` for the times).
std::string damagedFlacFrames (const juce::File& file, double rate);

} // namespace tonvelapp
