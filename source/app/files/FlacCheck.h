#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace tonvelapp
{

// Frames whose checksums fail, and where the intact ones are. The framework's
// FLAC reader, and libFLAC 1.4.2 under it, cannot say this: libFLAC drops a frame
// whose CRC fails instead of passing it on as silence, fills the gap only when a
// later frame arrives (and then zeroes that intact frame too), fills at most 5 s
// or 50 frames, and nothing after the last frame; the framework's reader then
// places every frame after a lost one a frame early. So every frame is checked
// here against its CRC-16 and its sample number, and libFLAC decodes only frames
// found intact, each run of them from its first header.
struct FlacStretch
{
    juce::int64 byte = 0;                 // where its first frame's header starts in the file
    juce::Range<juce::int64> samples;
};

struct FlacDamage
{
    std::vector<juce::Range<juce::int64>> lost; // samples of damaged frames, in order, apart
    std::vector<FlacStretch> intact;            // the runs of intact frames between them, in order
    // The stream's samples, lost ones included; 0 when no frame could be found,
    // which leaves the file to the framework's reader.
    juce::int64 length = 0;
    juce::int64 ignoredBytes = 0; // after the last frame, neither audio nor a known tag
    // Empty when all frames are intact and nothing was ignored, else how many
    // samples were lost and where (`rate` for the times) and the bytes ignored.
    std::string warning;
};

FlacDamage damagedFlacFrames (const juce::File& file, double rate);

// Reads the file with libFLAC, frame by frame from each run of intact frames,
// and the lost samples as silence in their place. Samples come left-justified
// in 32 bits, as from the framework's readers; `like` gives the rate, channels
// and bits.
std::unique_ptr<juce::AudioFormatReader> readIntactFlacFrames (const juce::File& file, const FlacDamage& damage,
                                                               const juce::AudioFormatReader& like);

} // namespace tonvelapp
