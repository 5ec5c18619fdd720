#include "PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

namespace
{
// A dip below this is taken as the period; the scan follows it to its minimum.
constexpr double dipThreshold = 0.15;
// Weakest periodicity still accepted as a pitch.
constexpr double acceptThreshold = 0.22;
// Hops without pitch a note survives (40 ms); it ends on the next one.
constexpr int missesTolerated = 7;
// Hops into a note before the same pitch may count as a new hit (about 105 ms).
constexpr int reattackHops = 21;
constexpr double reattackJumpDb = 6.0;
// Widest group of lags a difference kernel computes at once.
constexpr int maxGroupSize = 32;

void startSilence (Core& core) noexcept
{
    core.note = -1;
    core.noteHops = 0;
    core.measures = 0;
    core.committed = false;
    core.fundPower = 0.0;
    core.harmPower = 0.0;
}
} // namespace

int noteNumberOf (double freq) noexcept
{
    const long n = std::lround (12.0 * std::log2 (freq / 440.0) + 69.0);
    return static_cast<int> (std::clamp (n, 0L, 127L));
}

void prepareTracker (Core& core)
{
    const double rate = core.analysisRate;
    core.window = static_cast<int> (0.04 * rate);   // 40 ms
    core.maxLag = static_cast<int> (rate / 28.0) + 2; // lowest pitch about 28 Hz
    core.minLag = static_cast<int> (rate / 360.0);    // highest about 375 Hz
    core.cmndf.assign (static_cast<std::size_t> (std::max (core.maxLag, 0) + 2), 0.0);

    // Room for the window, the longest lag and a whole kernel group past it.
    core.difference = differenceKernels().front();
    core.pitchSpan = std::max (core.window, 0) + std::max (core.maxLag, 0) + maxGroupSize + 1;
    core.pitchHistory.assign (static_cast<std::size_t> (2 * core.pitchSpan), 0.0f);
    core.pitchPos = 0;

    startSilence (core);
    core.candidate = -1;
    core.candidateHits = 0;
    core.misses = 0;
}

Pitch estimatePitch (Core& core, double l10, double l30) noexcept
{
    if (! (l10 > -60.0 && l30 > -55.0))
        return {};

    const int w = core.window;
    const int maxLag = core.maxLag;
    double* cmndf = core.cmndf.data();

    // The curve is filled group by group, only as far as the dip search reads it.
    int filled = 0;
    double runningSum = 0.0;
    auto fillTo = [&, x = core.pitchHistory.data() + core.pitchPos] (int lag) noexcept {
        const int size = core.difference.size;
        double d[maxGroupSize];
        while (filled < lag && filled < maxLag)
        {
            core.difference.group (x, w, filled + 1, d);
            const int last = std::min (filled + size, maxLag);
            for (int tau = filled + 1; tau <= last; ++tau)
            {
                const double dt = d[tau - filled - 1];
                runningSum += dt;
                cmndf[tau] = runningSum > 0.0 ? tau * dt / runningSum : 1.0;
            }
            filled = last;
        }
    };

    if (w < 1)
    {
        for (int tau = 1; tau <= maxLag; ++tau)
            cmndf[tau] = 1.0;
        filled = maxLag;
    }

    const int lo = std::max (2, core.minLag);
    if (lo >= maxLag)
        return {};

    double best = 1e9;
    int bestLag = -1;
    bool dipped = false;
    for (int tau = lo; tau < maxLag; ++tau)
    {
        if (tau > filled)
            fillTo (tau);
        const double v = cmndf[tau];
        if (! dipped)
        {
            if (v < dipThreshold)
            {
                dipped = true;
                best = v;
                bestLag = tau;
            }
            else if (v < best)
            {
                best = v;
                bestLag = tau;
            }
        }
        else if (v < best)
        {
            best = v;
            bestLag = tau;
        }
        else if (v > dipThreshold)
        {
            break;
        }
    }

    if (bestLag < 2 || best > acceptThreshold)
        return {};

    fillTo (bestLag + 1);
    const double a = cmndf[bestLag - 1];
    const double b = cmndf[bestLag];
    const double c = cmndf[bestLag + 1];
    const double curvature = a - 2.0 * b + c;
    double delta = 0.0;
    if (std::abs (curvature) > 1e-12)
        delta = std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);

    const double f = core.analysisRate / (bestLag + delta);
    if (! (f > 0.0))
        return {};

    return { true, f };
}

void trackNote (Core& core, const Pitch& pitch, double l10) noexcept
{
    if (pitch.accepted)
    {
        const double f = pitch.freq;
        core.misses = 0;
        const int n = noteNumberOf (f);

        const bool reattack = core.noteHops >= reattackHops && l10 > core.levelSmooth + reattackJumpDb;
        const bool noteEvent = n != core.note || reattack;

        if (noteEvent)
        {
            bool confirmed = false;
            if (n == core.candidate)
            {
                confirmed = core.candidateHits >= 1;
                ++core.candidateHits;
            }
            else
            {
                core.candidate = n;
                core.candidateHits = 1;
            }

            if (n == core.note || confirmed)
            {
                core.commit();
                core.noteHops = 0;
                core.measures = 0;
                core.committed = false;
                core.fundPower = 0.0;
                core.harmPower = 0.0;
                core.note = n;
                core.noteFreq = f;
                ++core.noteSerial;
                core.candidateHits = 0;
                core.levelSmooth = l10;
            }
        }
        else
        {
            core.candidate = -1;
            core.candidateHits = 0;
            core.noteFreq += 0.2 * (f - core.noteFreq);
        }
    }
    else
    {
        const int k = core.misses;
        if (core.misses < missesTolerated + 2)
            ++core.misses; // saturates: only "more than 7" matters, and hours of silence must not overflow
        if (k > missesTolerated)
        {
            core.commit();
            startSilence (core);
        }
    }

    core.levelSmooth += 0.15 * (l10 - core.levelSmooth);
}

} // namespace tonvel
