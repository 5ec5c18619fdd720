// Reads every frame the processor has queued, oldest first, as the window's poll does.
#pragma once

#include "engine/FrameQueue.h"
#include "engine/TonvelProcessor.h"

#include <vector>

template <typename OnFrame>
void drainFrames (TonvelProcessor& p, OnFrame&& onFrame)
{
    tonvel::Frame f;
    while (tonvel::readFrame (p.frameFifo, p.frames, f))
        onFrame (f);
}

inline std::vector<tonvel::Frame> drainFrames (TonvelProcessor& p)
{
    std::vector<tonvel::Frame> out;
    drainFrames (p, [&out] (const tonvel::Frame& f) { out.push_back (f); });
    return out;
}
