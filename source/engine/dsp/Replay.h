#pragma once

#include "engine/dsp/Core.h"

namespace tonvel
{

// At input sample `sample` (counted from prepare, over all blocks) the output path
// starts to follow `ctrl`, from that sample's smoothing step on: the instant the
// live analysis hands its control record over.
struct ControlEvent
{
    long long sample = 0;
    Core::Ctrl ctrl;
};

// A fixed-capacity record of the control events of one block, filled by the live
// path when Core::controlLog points at it. The owner sizes it (capacityFor) and
// clears it before each block; the engine never allocates into it.
struct ControlLog
{
    ControlEvent* events = nullptr;
    int capacity = 0;
    int count = 0;
    bool overflowed = false; // an event did not fit and was lost

    void clear() noexcept
    {
        count = 0;
        overflowed = false;
    }

    void add (const ControlEvent& e) noexcept
    {
        if (count < capacity)
            events[count++] = e;
        else
            overflowed = true;
    }
};

// Events a block of blockSize samples can produce at most, for a core prepared
// at its rate: one per analysis hop begun in the block.
int controlLogCapacity (const Core& core, int blockSize) noexcept;

// Brings an output-only core to rate fs: delay line, smoothers and bells as a
// freshly prepared engine has them; no analysis. Not for the audio thread.
void prepareOutput (Core& core, double fs);

// Runs the output path over one block in place, driven by recorded events instead
// of the analysis. `events` are in sample order; those that fall before the end of
// the block take effect (one before its start, at its first sample), the others are
// ignored. Fed the events recorded from a live run with the same blocks, the output
// is the live run's to the last bit. Never allocates.
void playControls (Core& out, const ControlEvent* events, int count, float* const* channels, int numChannels,
                   int numSamples) noexcept;

} // namespace tonvel
