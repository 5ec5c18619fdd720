// What the live analysis hands the output path, as instants that can be recorded and
// played again: by the engine when it records, by Replay when it plays.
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
// path when Core::controlLog points at it. The owner sizes it (controlLogCapacity) and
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
inline int controlLogCapacity (const Core& core, int blockSize) noexcept
{
    // A hop ends at most once every decimation * hop samples.
    return blockSize / (core.decimation * core.hop) + 1;
}

} // namespace tonvel
