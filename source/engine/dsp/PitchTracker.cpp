#include "engine/dsp/PitchTracker.h"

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
// Quietest hop levels (over the last 10 and 30 ms, dB) the tracker looks for a pitch in.
constexpr double pitchGate10Db = -60.0;
constexpr double pitchGate30Db = -55.0;
// Integration window, and the pitch range the lags cover (Hz).
constexpr double windowSeconds = 0.04;
constexpr double lowestPitchHz = 28.0;
constexpr double highestPitchHz = 360.0;
// Per-hop smoothing weights of a held note's frequency and of the level a
// re-attack is compared with.
constexpr double noteFreqWeight = 0.2;
constexpr double levelWeight = 0.15;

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
    core.window = static_cast<int> (windowSeconds * rate);
    core.maxLag = static_cast<int> (rate / lowestPitchHz) + 2;
    core.minLag = static_cast<int> (rate / highestPitchHz); // the integer lag reaches about 375 Hz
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

namespace
{
// The cumulative-mean-normalised difference curve, filled group by group and only
// as far as the dip search reads it.
class DifferenceCurve
{
public:
    explicit DifferenceCurve (Core& coreToUse) noexcept
        : core (coreToUse), x (coreToUse.pitchHistory.data() + coreToUse.pitchPos),
          cmndf (coreToUse.cmndf.data()), maxLag (coreToUse.maxLag)
    {
        if (core.window < 1)
        {
            for (int tau = 1; tau <= maxLag; ++tau)
                cmndf[tau] = 1.0;
            filled = maxLag;
        }
    }

    double at (int tau) noexcept
    {
        if (tau > filled)
            fillTo (tau);
        return cmndf[tau];
    }

    void fillTo (int lag) noexcept
    {
        const int size = core.difference.size;
        double d[maxGroupSize];
        while (filled < lag && filled < maxLag)
        {
            core.difference.group (x, core.window, filled + 1, d);
            const int last = std::min (filled + size, maxLag);
            for (int tau = filled + 1; tau <= last; ++tau)
            {
                const double dt = d[tau - filled - 1];
                runningSum += dt;
                cmndf[tau] = runningSum > 0.0 ? tau * dt / runningSum : 1.0;
            }
            filled = last;
        }
    }

private:
    Core& core;
    const float* x;
    double* cmndf;
    const int maxLag;
    int filled = 0;
    double runningSum = 0.0;
};

struct Dip
{
    int lag = -1;
    double depth = 1e9;
};

// The first dip below the threshold, followed to its minimum; without one, the
// deepest point of the whole range.
Dip findDip (DifferenceCurve& curve, int lo, int maxLag) noexcept
{
    Dip best;
    bool dipped = false;
    for (int tau = lo; tau < maxLag; ++tau)
    {
        const double v = curve.at (tau);
        if (! dipped)
        {
            if (v < dipThreshold)
            {
                dipped = true;
                best = { tau, v };
            }
            else if (v < best.depth)
            {
                best = { tau, v };
            }
        }
        else if (v < best.depth)
        {
            best = { tau, v };
        }
        else if (v > dipThreshold)
        {
            break;
        }
    }
    return best;
}

// Fractional lag of the parabola through the dip and its two neighbours.
double refineLag (DifferenceCurve& curve, int lag) noexcept
{
    curve.fillTo (lag + 1);
    const double a = curve.at (lag - 1);
    const double b = curve.at (lag);
    const double c = curve.at (lag + 1);
    const double curvature = a - 2.0 * b + c;
    double delta = 0.0;
    if (std::abs (curvature) > 1e-12)
        delta = std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);
    return lag + delta;
}
} // namespace

Pitch estimatePitch (Core& core, double l10, double l30) noexcept
{
    if (! (l10 > pitchGate10Db && l30 > pitchGate30Db))
        return {};

    DifferenceCurve curve (core);

    const int lo = std::max (2, core.minLag);
    if (lo >= core.maxLag)
        return {};

    const Dip dip = findDip (curve, lo, core.maxLag);
    if (dip.lag < 2 || dip.depth > acceptThreshold)
        return {};

    const double f = core.analysisRate / refineLag (curve, dip.lag);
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
            core.noteFreq += noteFreqWeight * (f - core.noteFreq);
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

    core.levelSmooth += levelWeight * (l10 - core.levelSmooth);
}

} // namespace tonvel
