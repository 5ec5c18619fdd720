#pragma once

#include "engine/dsp/Frame.h"

#include <juce_core/juce_core.h>

#include <array>

namespace tonvel
{

constexpr int frameCapacity = 2048;
using FrameRing = std::array<Frame, frameCapacity>;

// Single writer (audio thread): copies the frame in, then publishes the write
// position. A full queue drops the newest frame; nothing ever waits.
inline void writeFrame (juce::AbstractFifo& fifo, FrameRing& ring, const Frame& frame) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 < 1)
        return;
    ring[static_cast<size_t> (start1)] = frame;
    fifo.finishedWrite (1);
}

// Single reader (message thread): copies the oldest frame out before the read
// position moves on. Returns false when none is waiting.
inline bool readFrame (juce::AbstractFifo& fifo, const FrameRing& ring, Frame& out) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (1, start1, size1, start2, size2);
    if (size1 < 1)
        return false;
    out = ring[static_cast<size_t> (start1)];
    fifo.finishedRead (1);
    return true;
}

} // namespace tonvel
