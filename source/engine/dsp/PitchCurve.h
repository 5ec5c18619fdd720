#pragma once

#include <array>

namespace tonvel
{

// The engineer's per-pitch target curve: for every note number an offset (dB) added
// to the target that note is pulled to, for the fundamental and, since they follow
// it, for the harmonics. All zero leaves the correction exactly as without a curve.
using PitchCurve = std::array<float, 128>;

constexpr float pitchOffsetLimitDb = 12.0f;
constexpr double pitchOffsetStepDb = 0.1;

// An offset as the curve holds it: on the 0.1 dB grid, within +-12 dB; not a number
// (NaN, infinities) reads as 0, as the state reads its other values.
float usableOffset (double db) noexcept;

bool isFlat (const PitchCurve& curve) noexcept;

// Adds a tilt of `dbPerOctave` around `centreNote` (a note number, fractional for a
// centre between two pitches): a pitch an octave above the centre gains dbPerOctave.
void addTilt (PitchCurve& curve, double dbPerOctave, double centreNote) noexcept;

// The lowest and the highest pitch with a hit; both -1 without any.
struct PlayedRange
{
    int low = -1;
    int high = -1;
};
PlayedRange playedRange (const std::array<int, 128>& hits) noexcept;

// The middle of the lowest and the highest pitch with a hit, or -1 without any.
double playedCentre (const std::array<int, 128>& hits) noexcept;

// What a reference's notes say about its balance, per pitch, as a learn pass counts
// them: the mean fundamental level of a pitch's notes (each note once), and how
// many notes that is.
struct PitchWeights
{
    std::array<double, 128> meanDb {};
    std::array<int, 128> notes {};
};

// Pitches with fewer judged notes than this say too little about the reference.
constexpr int minReferenceNotes = 2;

// The curve a reference asks for: each pitch with enough notes at its mean relative
// to the mean of those pitches (each pitch once); pitches between two of them
// interpolated in note number, pitches beyond them held at the end values; limited
// to the curve's range. `pitches` is set to how many pitches the curve is made of;
// without any, the curve is flat.
PitchCurve curveFromReference (const PitchWeights& weights, int& pitches) noexcept;

} // namespace tonvel
