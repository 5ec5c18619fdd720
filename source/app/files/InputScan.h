#pragma once

// Opening an input file that may come from anywhere: recorders, other programs,
// pipes, a disk that filled up. The framework's readers trust a file's header
// (its length, its metadata chunks); here the header is checked against the file
// first and the reader is handed only what was checked.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace tonvelapp
{

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader; // its length is the audio present
    juce::int64 claimedFrames = 0;                   // what the header said, when more than is present
    std::string warning;                             // empty unless the header and the file disagree
};

// Opens a WAV, RF64, AIFF or FLAC file. Metadata chunks never reach the
// framework's parser; a length larger than the file means "up to the end of the
// file" and is reported in `warning`; nothing is ever padded. Throws UsageError
// naming what the file really is when it cannot be read.
OpenedInput openAudioInput (const juce::File& file);

} // namespace tonvelapp
