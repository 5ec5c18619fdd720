/*
 * Sets up the low-passed, decimated history that the analysis reads, and measures its level once
 * per hop. prepareFrontEnd must run first, because the level windows are cut from the analysis
 * rate it stores.
 */
#include "engine/dsp/FrontEnd.h"

#include "engine/dsp/Defaults.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

void designLowpass (std::array<double, 7>& q, double fc, double fs, double qDivisor)
{
    const double w = 2.0 * pi * fc / fs;
    const double c = std::cos (w);
    const double s = std::sin (w);
    const double alpha = s / qDivisor;
    const double norm = 1.0 + alpha;
    q[0] = (1.0 - c) / 2.0 / norm;
    q[1] = (1.0 - c) / norm;
    q[2] = q[0];
    q[3] = -2.0 * c / norm;
    q[4] = (1.0 - alpha) / norm;
    q[5] = 0.0;
    q[6] = 0.0;
}

void prepareFrontEnd (Core& core, double fs)
{
    // 48 kHz gives a step of 8, a 6 kHz analysis rate and 30-sample hops; 44.1 kHz gives 7 and 6.3
    // kHz.
    auto decimation = static_cast<int> (std::lround (fs / 6000.0));
    core.decimation = decimation < 2 ? 1 : decimation;
    core.analysisRate = fs / core.decimation;

    // Q 0.5412 and 1.3066 in series: a fourth-order Butterworth at 1800 Hz.
    designLowpass (core.lowpass1, 1800.0, fs, 1.0824);
    designLowpass (core.lowpass2, 1800.0, fs, 2.6132);

    core.hop = static_cast<int> (std::lround (0.005 * core.analysisRate));

    core.history.assign (historySize, 0.0f);
    core.historyPos = 0;
    core.decimCount = 0;
    core.hopCount = 0;
    core.peak = 0.0f;
}

HopLevels takeHopLevels (Core& core) noexcept
{
    HopLevels levels;
    levels.peak = core.peak;
    core.peak = 0.0f;

    const int k10 = static_cast<int> (0.01 * core.analysisRate);
    const int k30 = static_cast<int> (0.03 * core.analysisRate);

    // The 10 ms window opens the 30 ms one, so one running sum serves both: at 6 kHz, e10 is its
    // value after 60 of 180 samples.
    double e10 = 0.0, e30 = 0.0;
    for (int k = 0; k < k30; ++k)
    {
        const double x = historyAt (core, k);
        e30 += x * x;
        if (k == k10 - 1)
            e10 = e30;
    }

    // The tiny term keeps silence finite, at -200 dB.
    levels.l10 = 10.0 * std::log10 (e10 / k10 + 1e-20);
    levels.l30 = 10.0 * std::log10 (e30 / k30 + 1e-20);
    return levels;
}

} // namespace tonvel
