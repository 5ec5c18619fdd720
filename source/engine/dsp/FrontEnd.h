#pragma once

#include "Core.h"

namespace tonvel
{

struct HopLevels
{
    double l10 = -200.0; // dB over the newest 10 ms
    double l30 = -200.0; // dB over the newest 30 ms
    float peak = 0.0f;   // input peak since the previous hop
};

// Derives decimation, analysis rate, anti-alias filters and hop for host rate fs;
// sizes and clears the history. Not for the audio thread (allocates).
void prepareFrontEnd (Core& core, double fs);

// One host sample of the mono analysis input. Returns true when a hop completes.
// Audio thread; never allocates.
bool feedFrontEnd (Core& core, double m) noexcept;

// The two anti-alias low-passes in series, one host sample.
double antiAlias (Core& core, double m) noexcept;

// Levels at the start of a hop; takes the peak and restarts it.
HopLevels takeHopLevels (Core& core) noexcept;

// Cookbook low-pass biquad at the host rate, fc in Hz; state cleared.
void designLowpass (std::array<double, 7>& biquad, double fc, double fs, double qDivisor);

} // namespace tonvel
