// Reads every frame the processor has queued, oldest first, as the window's poll does.
#pragma once

#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <vector>

template <typename OnFrame>
void drainFrames (TonvelProcessor& p, OnFrame&& onFrame)
{
    tonvel::Control (p).drainFrames (onFrame);
}

inline std::vector<tonvel::Frame> drainFrames (TonvelProcessor& p)
{
    std::vector<tonvel::Frame> out;
    drainFrames (p, [&out] (const tonvel::Frame& f) { out.push_back (f); });
    return out;
}
