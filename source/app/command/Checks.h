#pragma once

#include "app/command/Options.h"
#include "app/files/AudioIO.h"

#include <vector>

namespace tonvelapp
{

// Every file the command will write, checked together before any work starts.
struct OutputPaths
{
    juce::File audio, report, preset, picture;
    std::vector<juce::File> linked; // one per --link
};

// inputs[0] is the analysed file, the others the linked stems': no output may be
// any of them, the preset or reference being read, or another output. Throws UsageError.
OutputPaths checkOutputs (const Options& o, const std::vector<juce::File>& inputs, const juce::File& presetIn);

// The saved state named by --preset, read with a limit and without waiting.
juce::MemoryBlock readPreset (const juce::File& file);

// A linked stem takes the analysed file's corrections sample for sample, so it
// must run at the same rate for the same length. Throws UsageError.
void checkLinked (const AudioInput& linked, const AudioInput& analysed);

} // namespace tonvelapp
