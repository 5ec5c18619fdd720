#include "Bells.h"

#include "Core.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double fundQ = 2.2;
constexpr double harmQ = 0.8;
constexpr double harmRatio = 2.7; // harmonic band centre, in multiples of F
constexpr double negligibleDb = 0.0001;
} // namespace

BellCoeffs designBell (double fc, double q, double a, double fs) noexcept
{
    const double centre = std::min (0.45 * fs, fc); // keeps the prewarp clear of Nyquist
    const double g = std::tan (pi * centre / fs);
    BellCoeffs c;
    c[0] = 1.0 / (q * a);
    c[1] = 1.0 / (1.0 + g * (g + c[0]));
    c[2] = g * c[1];
    c[3] = g * c[2];
    c[4] = c[0] * (a * a - 1.0);
    return c;
}

double harmonicBellGainAtFundamental (double harmDb) noexcept
{
    if (harmDb == 0.0)
        return 0.0;
    const double ah = std::pow (10.0, harmDb / 40.0);
    const double r = 0.37037037037037035;     // 1 / 2.7
    const double offCentre = 0.7444683417350185; // (1 - r^2)^2
    const double num = (r * ah / harmQ) * (r * ah / harmQ) + offCentre;
    const double den = (r / (harmQ * ah)) * (r / (harmQ * ah)) + offCentre;
    return 10.0 * std::log10 (num / den);
}

void designBells (Core& core) noexcept
{
    double h = core.smoothHarm;
    if (std::abs (h) < negligibleDb)
        h = 0.0;
    const double ah = std::pow (10.0, h / 40.0);
    const double compensation = harmonicBellGainAtFundamental (h);

    double f = core.smoothFund;
    if (std::abs (f) < negligibleDb)
        f = 0.0;
    const double af = std::pow (10.0, (f - compensation) / 40.0);

    const double freq = core.smoothFreq;
    core.fundBell = designBell (freq, fundQ, af, core.sampleRate);
    core.harmBell = designBell (harmRatio * freq, harmQ, ah, core.sampleRate);
}

} // namespace tonvel
