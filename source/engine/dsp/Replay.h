#pragma once

#include "engine/dsp/ControlEvents.h"

namespace tonvel
{

// Runs the output path over one block in place, driven by recorded events instead
// of the analysis. `events` are in sample order; those that fall before the end of
// the block take effect (one before its start, at its first sample), the others are
// ignored. Fed the events recorded from a live run with the same blocks, the output
// is the live run's to the last bit. Never allocates.
void playControls (Core& out, const ControlEvent* events, int count, float* const* channels, int numChannels,
                   int numSamples) noexcept;

} // namespace tonvel
