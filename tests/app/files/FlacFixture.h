#pragma once

// Small FLAC files made with libFLAC's own encoder, with the byte offset of
// every frame, so that tests and benchmarks can damage exactly the frames they
// mean to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flactest
{

struct Encoded
{
    std::vector<std::uint8_t> bytes;
    std::vector<size_t> frameStarts;         // byte offset of each frame's header, in order
    size_t audioEnd = 0;                     // one past the last frame's last byte
    std::vector<std::vector<int>> samples;   // per channel, as encoded
    unsigned rate = 0, bits = 0, blockSize = 0;

    size_t length() const { return samples.empty() ? 0 : samples[0].size(); }
    size_t frameEnd (size_t frame) const { return frame + 1 < frameStarts.size() ? frameStarts[frame + 1] : audioEnd; }
    size_t frameCount() const { return frameStarts.size(); }
    // The samples the frame holds (all frames but the last hold blockSize).
    size_t firstSample (size_t frame) const { return frame * blockSize; }
    size_t lastSampleEnd (size_t frame) const;
};

// `length` samples per channel of a bass-like signal that is never zero, so that
// every sample read as silence shows. Fixed-size frames of `blockSize` samples.
Encoded encode (unsigned rate, unsigned channels, unsigned bits, unsigned blockSize, size_t length);

// Flips the bits of bytes [from, to) relative to `at` (XOR 0x5a, as a bad sector
// or a careless copy might).
void spoil (Encoded& e, size_t at, std::ptrdiff_t from, std::ptrdiff_t to);

// Breaks the frame's CRC-16 alone: its last byte.
void breakCrc (Encoded& e, size_t frame);

void writeTo (const Encoded& e, const std::string& path, const std::vector<std::uint8_t>& trailing = {});

} // namespace flactest
