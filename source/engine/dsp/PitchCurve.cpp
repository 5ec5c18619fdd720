/*
 * Builds and edits tables of per-pitch dB offsets and finds the span of pitches that were hit.
 * Both functions that write a curve pass values through usableOffset, which keeps entries on the
 * grid and within the limit. playedCentre can supply addTilt's centre, but its -1 for no hits is
 * finite and would be taken as a real centre, so test for it first.
 */
#include "engine/dsp/PitchCurve.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

float usableOffset (double db) noexcept
{
    // Clamping would turn an infinity into a full 12 dB offset and let NaN through.
    if (! std::isfinite (db))
        return 0.0f;
    const double limited = std::clamp (db, -static_cast<double> (pitchOffsetLimitDb), static_cast<double> (pitchOffsetLimitDb));
    const double stepped = std::round (limited / pitchOffsetStepDb) * pitchOffsetStepDb;
    // -0.0 would be written as "-0.0" and read back as a value that is not quite zero.
    return stepped == 0.0 ? 0.0f : static_cast<float> (stepped);
}

bool isFlat (const PitchCurve& curve) noexcept
{
    return std::all_of (curve.begin(), curve.end(), [] (float v) { return v == 0.0f; });
}

void addTilt (PitchCurve& curve, double dbPerOctave, double centreNote) noexcept
{
    if (! std::isfinite (dbPerOctave) || ! std::isfinite (centreNote) || dbPerOctave == 0.0)
        return;
    // Each entry is rounded and limited separately, so an opposite tilt need not restore the old
    // curve. At 3 dB per octave around 60, note 64 gains 3 * 4 / 12 = 1 dB.
    for (size_t n = 0; n < curve.size(); ++n)
        curve[n] = usableOffset (curve[n] + dbPerOctave * (static_cast<double> (n) - centreNote) / 12.0);
}

PlayedRange playedRange (const std::array<int, 128>& hits) noexcept
{
    PlayedRange range;
    for (int n = 0; n < 128; ++n)
        if (hits[static_cast<size_t> (n)] > 0)
        {
            if (range.low < 0)
                range.low = n;
            range.high = n;
        }
    return range;
}

double playedCentre (const std::array<int, 128>& hits) noexcept
{
    const auto range = playedRange (hits);
    return range.low < 0 ? -1.0 : 0.5 * (range.low + range.high);
}

PitchCurve curveFromReference (const PitchWeights& weights, int& pitches) noexcept
{
    PitchCurve curve {};
    std::array<bool, 128> judged {};
    double sum = 0.0;
    pitches = 0;
    for (size_t n = 0; n < 128; ++n)
        if (weights.notes[n] >= minReferenceNotes && std::isfinite (weights.meanDb[n]))
        {
            judged[n] = true;
            sum += weights.meanDb[n];
            ++pitches;
        }
    if (pitches == 0)
        return curve;

    const double mean = sum / pitches;
    int previous = -1;
    for (int n = 0; n < 128; ++n)
    {
        if (! judged[static_cast<size_t> (n)])
            continue;
        const double value = weights.meanDb[static_cast<size_t> (n)] - mean;
        curve[static_cast<size_t> (n)] = usableOffset (value);
        if (previous < 0)
        {
            for (int k = 0; k < n; ++k)
                curve[static_cast<size_t> (k)] = usableOffset (value);
        }
        else
        {
            // Interpolates from the unrounded, unlimited value, not the stored entry: with -3 dB
            // at note 40 and +3 dB at 44, note 41 gets -3 + 6 * 1 / 4 = -1.5 dB.
            const double from = weights.meanDb[static_cast<size_t> (previous)] - mean;
            for (int k = previous + 1; k < n; ++k)
                curve[static_cast<size_t> (k)] = usableOffset (from + (value - from) * (k - previous) / (n - previous));
        }
        previous = n;
    }
    // At least one pitch was judged, so previous is a valid index here.
    for (int k = previous + 1; k < 128; ++k)
        curve[static_cast<size_t> (k)] = curve[static_cast<size_t> (previous)];
    return curve;
}

} // namespace tonvel
