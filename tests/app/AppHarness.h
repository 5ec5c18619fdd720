#pragma once

// Runs the tonvel-render binary as a user would and reads what it wrote.

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

namespace apptest
{

// A fresh folder per test, removed afterwards.
struct TempDir
{
    TempDir();
    ~TempDir();
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::StringArray names() const; // sorted, hidden files included
    juce::File dir;
};

struct RunResult
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

RunResult runRender (const juce::StringArray& args, const juce::File& workingDir = {});

// Planar audio, one vector per channel, samples as floats in -1..1.
struct Audio
{
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    std::vector<std::vector<float>> channels;
    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Writes through the framework's writers; the format follows the extension.
void writeAudio (const juce::File& file, const Audio& audio);
Audio readAudio (const juce::File& file);

juce::MemoryBlock bytesOf (const juce::File& file);

// A seeded bass line with a little noise so integer formats use every bit.
std::vector<float> testBass (double rate, double seconds, unsigned seed);

// The same as a mono 16-bit recording.
Audio monoBass (double rate, double seconds, unsigned seed);

// The example bass line shipped in examples/.
juce::File exampleFile();

} // namespace apptest
