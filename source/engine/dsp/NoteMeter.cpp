#include "NoteMeter.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr int maxMeasures = 56;
constexpr int skippedHops = 2;      // the attack of a note is not measured
constexpr double inTuneSemitones = 0.6;
constexpr double harmonicCeilingHz = 1500.0;
constexpr double noHarmonicsDb = -70.0; // a (near) pure sine gets no harmonic correction
constexpr double powerFloor = 1e-12;
constexpr int maxWindow = 1024; // longest measurement, decimated samples
} // namespace

MeasureWindow measureWindowFor (double f, double r) noexcept
{
    MeasureWindow w;
    w.periods = std::max (static_cast<int> (std::floor (0.06 * f)), 3);
    w.length = static_cast<int> (std::min (std::lround (w.periods * r / f), static_cast<long> (maxWindow)));
    return w;
}

namespace
{
// Samples between exact evaluations of the harmonic phasors; in between they turn
// by one complex multiplication per sample.
constexpr int phasorResync = 32;

double fillHann (double* w, int n) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
    {
        w[k] = 0.5 - 0.5 * std::cos (2.0 * pi * (k + 0.5) / n);
        sum += w[k];
    }
    return sum;
}

NotePowers measureWith (const Core& core, double f, int n, const double* window, double wsum) noexcept
{
    const double omega = 2.0 * pi * f / core.analysisRate;

    int harmonicCount = 1;
    for (int h = 2; h <= 5 && h * f < harmonicCeilingHz; ++h)
        harmonicCount = h;

    double stepRe[6] {}, stepIm[6] {};
    for (int h = 1; h <= harmonicCount; ++h)
    {
        stepRe[h] = std::cos (h * omega);
        stepIm[h] = std::sin (h * omega);
    }

    double re[6] {}, im[6] {};
    double zr[6] {}, zi[6] {};
    for (int k0 = 0; k0 < n; k0 += phasorResync)
    {
        for (int h = 1; h <= harmonicCount; ++h)
        {
            const double phase = h * omega * k0;
            zr[h] = std::cos (phase);
            zi[h] = std::sin (phase);
        }
        const int end = std::min (k0 + phasorResync, n);
        for (int k = k0; k < end; ++k)
        {
            const double wx = window[k] * historyAt (core, k);
            for (int h = 1; h <= harmonicCount; ++h)
            {
                re[h] += wx * zr[h];
                im[h] -= wx * zi[h];
                const double r = zr[h] * stepRe[h] - zi[h] * stepIm[h];
                zi[h] = zr[h] * stepIm[h] + zi[h] * stepRe[h];
                zr[h] = r;
            }
        }
    }

    NotePowers p;
    auto power = [&] (int h) {
        const double a = 2.0 * std::sqrt (re[h] * re[h] + im[h] * im[h]) / wsum;
        return a * a;
    };
    p.fundamental = power (1) + powerFloor;
    double harmonics = 0.0;
    for (int h = 2; h <= harmonicCount; ++h)
        harmonics += power (h);
    p.harmonics = harmonics + powerFloor;
    return p;
}

// The measurement with the core's cached window, redone only when the length changes.
NotePowers measureCached (Core& core, double f) noexcept
{
    const int n = measureWindowFor (f, core.analysisRate).length;
    if (n != core.hannLength && n <= static_cast<int> (core.hann.size()))
    {
        core.hannSum = fillHann (core.hann.data(), n);
        core.hannLength = n;
    }
    if (n != core.hannLength)
        return measurePowers (core, f);
    return measureWith (core, f, n, core.hann.data(), core.hannSum);
}
} // namespace

void prepareMeter (Core& core)
{
    core.hann.assign (maxWindow, 0.0);
    core.hannLength = 0;
    core.hannSum = 0.0;
}

NotePowers measurePowers (const Core& core, double f) noexcept
{
    const int n = measureWindowFor (f, core.analysisRate).length;
    double window[maxWindow];
    const double wsum = fillHann (window, n);
    return measureWith (core, f, n, window, wsum);
}

Core::Ctrl measureHop (Core& core, const Pitch& pitch, Frame& frame) noexcept
{
    double fundDb = 0.0, harmDb = 0.0;

    // Without a note, or before its first measurement, the frame stays empty.
    frame.serial = 0;
    frame.note = -1;
    frame.freq = frame.before = frame.after = frame.gain = 0.0f;
    frame.valid = false;

    if (core.note >= 0)
    {
        const double freq = core.noteFreq;
        const bool inTune = pitch.accepted
                            && std::abs (12.0 * std::log2 (pitch.freq / freq)) < inTuneSemitones;

        const int h0 = core.noteHops;
        ++core.noteHops;
        core.lastFreq = freq;

        if (h0 >= skippedHops && core.measures < maxMeasures && inTune)
        {
            const NotePowers p = measureCached (core, freq);
            core.fundPower += p.fundamental;
            core.harmPower += p.harmonics;
            ++core.measures;
            if (core.measures == maxMeasures)
                core.commit();
        }

        if (core.measures >= 1)
        {
            const double lf = 10.0 * std::log10 (core.fundPower / core.measures);
            const double lh = 10.0 * std::log10 (core.harmPower / core.measures);
            const auto n = static_cast<std::size_t> (core.note);

            const double g = core.noteHits[n] >= 1 ? static_cast<double> (core.groove) : 0.0;
            const double ef = (1.0 - g) * lf + g * core.noteLevels[n];
            const double eh = (1.0 - g) * lh + g * core.noteLevels[128 + n];

            double t;
            if (! core.autoTarget)
                t = core.target;
            else if (core.commits == 0)
                t = lf; // nothing to compare with yet: no fundamental correction
            else
                t = static_cast<float> (core.avgFund);

            if (! core.learning)
            {
                const double limit = core.maxCorr;
                fundDb = std::clamp ((t - ef) * core.fund, -limit, limit);
                if (! (lh < noHarmonicsDb))
                    harmDb = std::clamp ((t + core.harmOffset - eh) * core.harm, -limit, limit);
            }

            frame.note = core.note;
            frame.serial = core.noteSerial;
            frame.freq = static_cast<float> (freq);
            frame.before = static_cast<float> (lf - t);
            frame.after = static_cast<float> (lf + fundDb - t);
            frame.gain = static_cast<float> (fundDb);
            frame.valid = true;
        }
    }

    frame.target = core.autoTarget ? static_cast<float> (core.avgFund) : core.target;
    return { fundDb, harmDb, core.lastFreq };
}

void Core::commit()
{
    if (note < 0 || committed || measures < 4)
        return;

    committed = true;
    const double lf = 10.0 * std::log10 (fundPower / measures);
    const double lh = 10.0 * std::log10 (harmPower / measures);
    const auto n = static_cast<std::size_t> (note);

    const int hits = ++noteHits[n];
    const int c = commits + 1;
    // Plain mean of a pitch's first three hits, of the first twelve notes overall;
    // exponential averages after that.
    const double wN = 1.0 / hits > 0.3 ? 1.0 / hits : 0.3;
    const double wA = 1.0 / c > 0.08 ? 1.0 / c : 0.08;

    noteLevels[n] += (lf - noteLevels[n]) * wN;
    noteLevels[128 + n] += (lh - noteLevels[128 + n]) * wN;
    avgFund += (lf - avgFund) * wA;

    if (learning)
    {
        commits = c;
        learnSums[n] += lf;
        learnSums[128 + n] += lh;
        learnCounts[n] += 1;
        return;
    }

    if (autoTarget)
        harmOffset += wA * ((lh - lf) - harmOffset);
    commits = c;
}

} // namespace tonvel
