#pragma once

#include "app/files/SampleFormat.h"
#include "engine/offline/OfflineRunner.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace tonvelapp
{

constexpr double minRate = 8000.0;

// Input samples are limited to this, 60 dB above full scale: far beyond any
// recording, and low enough that no filter in the path can overflow.
constexpr float maxInputLevel = 1000.0f;
constexpr double maxRate = 384000.0;

// The three formats the command reads and writes; nothing else is tried.
void registerFormats (juce::AudioFormatManager& formats);

struct StreamFormat
{
    double rate = 0.0;
    int channels = 0;
    int bits = 0;       // bits per sample
    bool isFloat = false;
};

// A mono or stereo input file, read in pieces. Samples come out as floats with
// integer formats scaled by 2^-(bits-1), so writing them back at the same depth
// reproduces the file's samples exactly.
class AudioInput : public tonvel::StreamIn
{
public:
    // Opens and checks the input; throws UsageError naming what is wrong.
    explicit AudioInput (const juce::File& file);

    const StreamFormat& format() const noexcept { return fmt; }
    int channelCount() const override { return fmt.channels; }
    juce::int64 length() const noexcept { return numSamples; }
    juce::String formatName() const { return reader->getFormatName(); }
    const std::string& name() const noexcept { return path; } // the full path

    // Set when the header claimed more audio than the file holds; length() is
    // what the file holds.
    const std::string& lengthWarning() const noexcept { return claimWarning; }

    // Fills dest[0 .. n) of every channel from the file at pos; past the end of
    // the file with silence. Non-finite samples become silence; returns how many.
    // Samples beyond maxInputLevel are limited to it (see limitedSamples).
    juce::int64 read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 pos, int n) override;

    // Samples read so far that were beyond maxInputLevel, each counted once.
    juce::int64 limitedSamples() const noexcept { return limited; }

private:
    // From the reader, with the lost stretches as silence.
    void readIntact (int* const* channels, juce::int64 pos, int n);

    std::unique_ptr<juce::AudioFormatReader> reader;
    std::string path;
    StreamFormat fmt;
    juce::int64 numSamples = 0;
    std::string claimWarning;
    juce::HeapBlock<int> scratch;
    int scratchSize = 0;
    juce::int64 limited = 0, scannedTo = 0;
    std::vector<juce::Range<juce::int64>> lost; // samples of damaged FLAC frames
};

// The sample format OUT gets: the input's unless --bits chose one, and within
// what the output format can hold. Throws UsageError for an impossible choice;
// `notice` tells the user about a depth that had to be lowered.
StreamFormat chooseOutputFormat (const juce::File& out, juce::AudioFormatManager& formats, SampleFormat requested,
                                 const StreamFormat& input, juce::String& notice);

// Streams audio into a (temporary) file. Floats are quantised with rounding, not
// the framework's truncation, so that integer samples read by AudioInput return
// unchanged.
class AudioOutput : public tonvel::StreamOut
{
public:
    AudioOutput (const juce::File& file, juce::AudioFormatManager& formats, const juce::File& formatFrom,
                 const StreamFormat& format);
    ~AudioOutput() override;

    void write (const juce::AudioBuffer<float>& source, int start, int n) override;

    // Completes the file and reads its header back to check that everything
    // arrived. Throws InternalError.
    void finish (juce::int64 expectedLength);

    // In an integer format: samples beyond its range (written as its largest
    // value), and the largest magnitude written, 1.0 = full scale.
    juce::int64 clippedSamples() const noexcept { return clipped; }
    double peak() const noexcept { return peakLevel; }

private:
    juce::File file, destination;
    juce::AudioFormatManager& formats;
    StreamFormat fmt;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<int> quantised;
    bool failed = false;
    juce::int64 clipped = 0;
    double peakLevel = 0.0;
};

} // namespace tonvelapp
