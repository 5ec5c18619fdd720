#pragma once

// The headers of the chunked formats (WAV, RF64, AIFF, AIFC) as the input scan
// reads them: only the chunks that describe the audio, each checked against the
// file, and a minimal header of the same layout for the framework's readers.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <string>

namespace tonvelapp
{

// The file as the command sees it: a regular file, read at explicit offsets.
struct Bytes
{
    explicit Bytes (const juce::File& f) : stream (f), size (f.getSize()) {}

    // Reads exactly n bytes at pos; false when the file ends first.
    bool readAt (juce::int64 pos, void* dest, int n)
    {
        return pos >= 0 && pos + n <= size && stream.setPosition (pos) && stream.read (dest, n) == n;
    }

    juce::FileInputStream stream;
    const juce::int64 size;
};

inline juce::uint32 be32 (const juce::uint8* p) { return juce::ByteOrder::bigEndianInt (p); }
inline bool isId (const juce::uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// What the checked header says about the audio.
struct Layout
{
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
    juce::uint8 aiffRate[10] {};    // AIFF: the rate as stored
    juce::uint32 wavRate = 0;       // WAV: the rate as stored
    const char* aiffType = nullptr; // AIFF: compression type, null for plain AIFF
    juce::int64 dataStart = -1;
    juce::int64 claimedFrames = 0;
    bool lengthMissing = false; // the header gave the audio a size of 0
    int frameBytes() const { return channels * bits / 8; }
};

// Refuses, naming the file, a channel count or sample format Tonvel does not take.
void checkSampleFormat (const std::string& name, const Layout& l);

// The layout of a WAV or RF64 file, or of an AIFF or AIFC one; throw UsageError
// when the header is damaged, cut short or describes audio that is not taken.
Layout scanWav (Bytes& in, const std::string& name, bool rf64);
Layout scanAiff (Bytes& in, const std::string& name, bool aifc);

// A header for `frames` frames of the layout, in the file's own format.
juce::MemoryBlock wavHeader (const Layout& l, juce::int64 frames);
juce::MemoryBlock aiffHeader (const Layout& l, juce::int64 frames);

} // namespace tonvelapp
