// The streams the offline runner sees files through, apart from the runner so that
// its file thread (ChunkRing) needs nothing of the processor.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tonvel
{

// A mono or stereo stream read in pieces, on the runner's file thread.
class StreamIn
{
public:
    virtual ~StreamIn() = default;
    virtual int channelCount() const = 0;
    // Fills dest[destStart, destStart + n) of every channel from pos on, with
    // silence past the end; non-finite samples become silence, returns how many.
    virtual juce::int64 read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 pos, int n) = 0;
};

// Where a stream's output goes, in order, on the runner's file thread.
class StreamOut
{
public:
    virtual ~StreamOut() = default;
    virtual void write (const juce::AudioBuffer<float>& source, int start, int n) = 0;
};

// One file through the engine: the analysed one, or a linked stem.
struct RunPath
{
    StreamIn* input = nullptr;
    StreamOut* output = nullptr; // none: the path is only heard
};

} // namespace tonvel
