#pragma once

#include "engine/dsp/Core.h"

#include <algorithm>
#include <cmath>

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

namespace detail
{
constexpr int historyWrap = historySize << 18; // a multiple of the ring size, about 2^30

inline double biquad (std::array<double, 7>& q, double x) noexcept
{
    // transposed direct form II
    const double y = q[0] * x + q[5];
    q[5] = q[1] * x - q[3] * y + q[6];
    q[6] = q[2] * x - q[4] * y;
    return y;
}
} // namespace detail

// The two anti-alias low-passes in series, one host sample.
inline double antiAlias (Core& core, double m) noexcept
{
    return detail::biquad (core.lowpass2, detail::biquad (core.lowpass1, m));
}

// The decimation and history part of one host sample, given the anti-aliased
// sample. Returns true when a hop completes.
inline bool pushFiltered (Core& core, double y2) noexcept
{
    if (++core.decimCount < core.decimation)
        return false;

    core.decimCount = 0;
    const auto y = static_cast<float> (y2);
    core.history[static_cast<std::size_t> (core.historyPos & historyMask)] = y;
    if (--core.pitchPos < 0)
        core.pitchPos = core.pitchSpan - 1;
    core.pitchHistory[static_cast<std::size_t> (core.pitchPos)] = y;
    core.pitchHistory[static_cast<std::size_t> (core.pitchPos + core.pitchSpan)] = y;
    // Only the position modulo the ring size matters; stepping back by a whole
    // number of rings keeps a session of days from overflowing the counter.
    if (++core.historyPos >= detail::historyWrap)
        core.historyPos -= detail::historyWrap;

    if (++core.hopCount < core.hop)
        return false;

    core.hopCount = 0;
    return true;
}

// Levels at the start of a hop; takes the peak and restarts it.
HopLevels takeHopLevels (Core& core) noexcept;

// Cookbook low-pass biquad at the host rate, fc in Hz; state cleared.
void designLowpass (std::array<double, 7>& biquad, double fc, double fs, double qDivisor);

} // namespace tonvel
