#pragma once

namespace tonvel
{

constexpr double pi = 3.141592653589793;

// Where the engine starts before it has heard anything, and what a fresh project holds.
constexpr double defaultTargetDb = -18.0;     // target weight of the fundamental, dB
constexpr double defaultHarmOffsetDb = -8.0;  // harmonic level relative to the target, dB
constexpr double restingFreqHz = 60.0;        // the bells' note frequency without a note, Hz

} // namespace tonvel
