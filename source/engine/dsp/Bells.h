#pragma once

#include <array>

namespace tonvel
{

struct Core;

// Trapezoidal state-variable bell: k, a1, a2, a3, m1.
using BellCoeffs = std::array<double, 5>;

// Bell at centre fc (Hz, clamped to 0.45 fs), quality q and amplitude a
// (centre gain 40 log10 a dB).
BellCoeffs designBell (double fc, double q, double a, double fs) noexcept;

// Redesigns both bells from the smoothed controls: the harmonic bell by h dB around
// 2.7 F, the fundamental bell so that the pair gives f dB at F.
void designBells (Core& core) noexcept;

// Flat bells at rest, where a fresh engine's notes would put them.
void restBells (Core& core, double fs) noexcept;

// Makes the next designBells design anew, whatever the smoothed controls are.
void forgetBellDesign (Core& core) noexcept;

// Gain (dB) of the analog harmonic bell prototype at the fundamental.
double harmonicBellGainAtFundamental (double harmDb) noexcept;

inline double processBell (const BellCoeffs& c, double& ic1eq, double& ic2eq, double u) noexcept
{
    const double d = u - ic2eq;
    const double band = c[1] * ic1eq + c[2] * d;
    const double low = ic2eq + c[2] * ic1eq + c[3] * d;
    ic1eq = 2.0 * band - ic1eq;
    ic2eq = 2.0 * low - ic2eq;
    return u + c[4] * band;
}

} // namespace tonvel
