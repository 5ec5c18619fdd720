#include "engine/dsp/NoteMeter.h"

#include "engine/dsp/Defaults.h"
#include "engine/dsp/Pairs.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

namespace
{
constexpr int maxMeasures = 56;
constexpr int skippedHops = 2;      // the attack of a note is not measured
constexpr double inTuneSemitones = 0.6;
constexpr double harmonicCeilingHz = 1500.0;
constexpr double powerFloor = 1e-12;
constexpr int maxWindow = 1024; // longest measurement, decimated samples
constexpr double windowSeconds = 0.06; // a measurement spans whole periods over about this long
constexpr int minPeriods = 3;
constexpr int minCommitMeasures = 4; // fewer measurements are not a note worth remembering
// Floors of the running averages' weights: a pitch's level settles over its first
// hits, the overall level over the first notes.
constexpr double minNoteWeight = 0.3;
constexpr double minOverallWeight = 0.08;
} // namespace

MeasureWindow measureWindowFor (double f, double r) noexcept
{
    MeasureWindow w;
    w.periods = std::max (static_cast<int> (std::floor (windowSeconds * f)), minPeriods);
    w.length = static_cast<int> (std::min (std::lround (w.periods * r / f), static_cast<long> (maxWindow)));
    return w;
}

namespace
{
// Samples between exact evaluations of the harmonic phasors; in between they turn
// by one complex multiplication per sample.
constexpr int phasorResync = 64;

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

    // Harmonics 1..5 in three pairs of lanes; lanes above the last harmonic
    // measured stay zero. The step of harmonic h is one turn by h omega.
    using namespace pairs;
    constexpr int lanes = 3;
    // cos and sin of h omega k for every measured harmonic, zero above.
    auto turns = [&] (int k, V* re, V* im) {
        double c[2 * lanes] {}, s[2 * lanes] {};
        for (int h = 1; h <= harmonicCount; ++h)
        {
            const double phase = h * omega * k;
            c[h - 1] = std::cos (phase);
            s[h - 1] = std::sin (phase);
        }
        for (int v = 0; v < lanes; ++v)
        {
            re[v] = pair (c[2 * v], c[2 * v + 1]);
            im[v] = pair (s[2 * v], s[2 * v + 1]);
        }
    };

    V stepRe[lanes], stepIm[lanes];
    turns (1, stepRe, stepIm);

    V sumRe[lanes], sumIm[lanes], zr[lanes], zi[lanes];
    for (int v = 0; v < lanes; ++v)
        sumRe[v] = sumIm[v] = both (0.0);

    for (int k0 = 0; k0 < n; k0 += phasorResync)
    {
        turns (k0, zr, zi);
        const int end = std::min (k0 + phasorResync, n);
        for (int k = k0; k < end; ++k)
        {
            const V wx = both (window[k] * historyAt (core, k));
            for (int v = 0; v < lanes; ++v)
            {
                sumRe[v] = add (sumRe[v], mul (wx, zr[v]));
                sumIm[v] = sub (sumIm[v], mul (wx, zi[v]));
                const V r = sub (mul (zr[v], stepRe[v]), mul (zi[v], stepIm[v]));
                zi[v] = add (mul (zr[v], stepIm[v]), mul (zi[v], stepRe[v]));
                zr[v] = r;
            }
        }
    }

    double re[6] {}, im[6] {};
    for (int v = 0; v < lanes; ++v)
    {
        re[2 * v + 1] = first (sumRe[v]);
        im[2 * v + 1] = first (sumIm[v]);
        if (2 * v + 2 < 6)
        {
            re[2 * v + 2] = second (sumRe[v]);
            im[2 * v + 2] = second (sumIm[v]);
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

// The measurement with one of the core's cached windows, filled only for a new length.
NotePowers measureCached (Core& core, double f) noexcept
{
    const int n = measureWindowFor (f, core.analysisRate).length;
    if (core.hann.size() < static_cast<size_t> (Core::hannSlots * maxWindow))
        return measurePowers (core, f);

    int slot = 0;
    while (slot < Core::hannSlots && core.hannLength[static_cast<size_t> (slot)] != n)
        ++slot;
    if (slot == Core::hannSlots)
    {
        slot = core.hannOldest;
        core.hannOldest = (core.hannOldest + 1) % Core::hannSlots;
        core.hannSum[static_cast<size_t> (slot)] = fillHann (core.hann.data() + slot * maxWindow, n);
        core.hannLength[static_cast<size_t> (slot)] = n;
    }
    return measureWith (core, f, n, core.hann.data() + slot * maxWindow, core.hannSum[static_cast<size_t> (slot)]);
}
} // namespace

void prepareMeter (Core& core)
{
    core.hann.assign (static_cast<size_t> (Core::hannSlots * maxWindow), 0.0);
    core.hannLength.fill (0);
    core.hannSum.fill (0.0);
    core.hannOldest = 0;
}

NotePowers measurePowers (const Core& core, double f) noexcept
{
    const int n = measureWindowFor (f, core.analysisRate).length;
    double window[maxWindow];
    const double wsum = fillHann (window, n);
    return measureWith (core, f, n, window, wsum);
}

namespace
{
// Adds this hop's measurement of the held note while it is in tune, past its
// attack and short of the most a note takes.
void measureNote (Core& core, const Pitch& pitch) noexcept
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
}

} // namespace

double correctionDb (double level, double pitchMean, double target, double balance, double groove, double limit) noexcept
{
    const double expected = (1.0 - groove) * level + groove * pitchMean;
    return std::clamp ((target - expected) * balance, -limit, limit);
}

namespace
{
// The target in force, dB, before the note's own offset.
double commonTarget (const Core& core) noexcept
{
    return core.autoTarget ? static_cast<float> (core.avgFund) : core.target;
}

// The target the current note is pulled to, dB: the common one with its pitch's offset.
double noteTarget (const Core& core) noexcept
{
    const double t = commonTarget (core);
    const float offset = core.pitchOffsets[static_cast<size_t> (core.note)];
    return offset == 0.0f ? t : t + offset;
}

// The level the current note's fundamental is corrected towards, dB; lf is its own level.
double targetFor (const Core& core, double lf) noexcept
{
    if (core.autoTarget && core.commits == 0)
        return lf; // nothing to compare with yet: no fundamental correction
    return noteTarget (core);
}

struct Correction
{
    double fundDb = 0.0;
    double harmDb = 0.0;
};

// Moves the note's levels (lf, lh, dB) towards the target, by the amounts the knobs
// ask for and no further than the limit; groove leans on the note's history.
Correction correctionFor (const Core& core, double lf, double lh, double t) noexcept
{
    Correction c;
    if (core.learning)
        return c;

    // A pitch not heard before has no running level to lean on yet.
    const auto n = static_cast<std::size_t> (core.note);
    const double g = core.noteHits[n] >= 1 ? static_cast<double> (core.groove) : 0.0;
    const double limit = core.maxCorr;
    c.fundDb = correctionDb (lf, core.noteLevels[n], t, core.fund, g, limit);
    if (! (lh < noHarmonicsDb))
        c.harmDb = correctionDb (lh, core.noteLevels[128 + n], t + core.harmOffset, core.harm, g, limit);
    return c;
}

// What Live plays while a note's own levels are not measured yet: the correction its
// pitch's running levels ask for, as a hit at the pitch's usual level gets it; nothing
// for a pitch not heard before, or before the auto target has anything to go by.
Correction expectedCorrection (const Core& core) noexcept
{
    Correction c;
    const auto n = static_cast<std::size_t> (core.note);
    if (core.learning || core.noteHits[n] < 1 || (core.autoTarget && core.commits == 0))
        return c;
    const double lf = core.noteLevels[n], lh = core.noteLevels[128 + n];
    const double t = targetFor (core, lf);
    const double limit = core.maxCorr;
    c.fundDb = correctionDb (lf, lf, t, core.fund, 1.0, limit);
    if (! (lh < noHarmonicsDb))
        c.harmDb = correctionDb (lh, lh, t + core.harmOffset, core.harm, 1.0, limit);
    return c;
}

// Hops without a pitch in a row after which Live lets go of a note: what follows
// may be another note's attack.
constexpr int liveReleaseMisses = 2;

// In Live nothing is known ahead, so a correction meant for one note must not carry
// over onto the next: once another pitch shows or the pitch is lost, the bells head
// back to flat until the next note is known.
bool anotherNoteMayBegin (const Core& core) noexcept
{
    return (core.candidate >= 0 && core.candidate != core.note) || core.misses >= liveReleaseMisses;
}

// Share of the newest period's power that lies in the fundamental at f: near one
// for a held note, falling within a period when another note or a noise takes over.
double fundamentalShare (const Core& core, double f) noexcept
{
    const int n = std::clamp (static_cast<int> (std::lround (core.analysisRate / f)), 8, core.pitchSpan);
    // The tracker's copy of the newest samples, newest first and contiguous.
    const float* newest = core.pitchHistory.data() + core.pitchPos;
    // One turn of the phasor per sample, by a rotation: no sine or cosine per sample.
    const double w = 2.0 * pi * f / core.analysisRate;
    const double cw = std::cos (w), sw = std::sin (w);
    double c = 1.0, s = 0.0, re = 0.0, im = 0.0, power = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double x = newest[k];
        re += x * c;
        im += x * s;
        power += x * x;
        const double next = c * cw - s * sw;
        s = s * cw + c * sw;
        c = next;
    }
    return power > powerFloor ? 2.0 * (re * re + im * im) / (n * power) : 0.0;
}

// A fundamental's share falling below this part of the most it has had in the note:
// the note is over, or another has begun, before the pitch tracker can say which.
constexpr double lostShare = 0.5;
constexpr double shareDecayPerHop = 0.995;

// Live's quick watch on the held note: once its fundamental no longer holds the
// newest period, the note's correction is let go for the rest of it, so none of it
// lands on whatever comes next.
bool liveNoteLost (Core& core) noexcept
{
    if (core.note < 0)
        return true;
    if (core.liveLetGo && core.liveSerial == core.noteSerial)
        return true; // let go already: nothing to watch until the next note
    if (core.liveSerial == core.noteSerial && (core.noteHops & 1) != 0)
        return false; // every other hop (10 ms) is soon enough, and halves the watch's cost
    const double share = fundamentalShare (core, core.noteFreq);
    if (core.liveSerial != core.noteSerial)
    {
        core.liveSerial = core.noteSerial;
        core.liveShare = share;
        core.liveLetGo = false;
    }
    else if (! core.liveLetGo)
    {
        core.liveLetGo = share < lostShare * core.liveShare;
        core.liveShare = std::max (share, core.liveShare * shareDecayPerHop);
    }
    return core.liveLetGo;
}

// How close to flat (dB) the bells must be before they leave one note for another.
constexpr double releasedDb = 0.5;
// Frequencies closer than this (a ratio; a quarter tone) are the same note's.
constexpr double sameNoteRatio = 1.03;

// In Live the bells would otherwise sweep onto the next note while still cutting or
// lifting for the last one, and do to its attack what was meant for another pitch:
// they stay with the note they were sent to, heading for flat, until they are near it.
bool bellsMayMoveTo (Core& core, double freq) noexcept
{
    const double ratio = freq > core.liveFreq ? freq / core.liveFreq : core.liveFreq / freq;
    if (ratio < sameNoteRatio)
        return true;
    if (std::abs (core.smoothFund) >= releasedDb || std::abs (core.smoothHarm) >= releasedDb)
        return false;
    core.liveFreq = freq;
    return true;
}

void fillNoteFields (Frame& frame, const Core& core, double lf, double t, double fundDb) noexcept
{
    frame.note = core.note;
    frame.serial = core.noteSerial;
    frame.freq = static_cast<float> (core.noteFreq);
    frame.before = static_cast<float> (lf - t);
    frame.after = static_cast<float> (lf + fundDb - t);
    frame.gain = static_cast<float> (fundDb);
    frame.valid = true;
}
} // namespace

Core::Ctrl measureHop (Core& core, const Pitch& pitch, Frame& frame) noexcept
{
    Correction correction;

    // Without a note, or before its first measurement, the frame stays empty.
    frame.serial = 0;
    frame.note = -1;
    frame.freq = frame.before = frame.after = frame.gain = 0.0f;
    frame.valid = false;

    if (core.note >= 0)
    {
        measureNote (core, pitch);

        if (core.measures >= 1)
        {
            const double lf = 10.0 * std::log10 (core.fundPower / core.measures);
            const double lh = 10.0 * std::log10 (core.harmPower / core.measures);
            const double t = targetFor (core, lf);
            correction = correctionFor (core, lf, lh, t);
            fillNoteFields (frame, core, lf, t, correction.fundDb);
        }
        else if (core.live)
        {
            correction = expectedCorrection (core);
        }
    }
    if (core.live && (liveNoteLost (core) || anotherNoteMayBegin (core)))
        correction = {};

    // A note's frame shows the target that note is pulled to, its own offset included.
    frame.target = static_cast<float> (frame.valid ? noteTarget (core) : commonTarget (core));
    if (core.live && ! bellsMayMoveTo (core, core.lastFreq))
        return { 0.0, 0.0, core.liveFreq };
    return { correction.fundDb, correction.harmDb, core.lastFreq };
}

void Core::commit()
{
    if (note < 0 || committed || measures < minCommitMeasures)
        return;

    committed = true;
    const double lf = 10.0 * std::log10 (fundPower / measures);
    const double lh = 10.0 * std::log10 (harmPower / measures);
    const auto n = static_cast<std::size_t> (note);

    const int hits = ++noteHits[n];
    const int c = commits + 1;
    // Plain mean of a pitch's first three hits, of the first twelve notes overall;
    // exponential averages after that.
    const double wN = 1.0 / hits > minNoteWeight ? 1.0 / hits : minNoteWeight;
    const double wA = 1.0 / c > minOverallWeight ? 1.0 / c : minOverallWeight;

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
