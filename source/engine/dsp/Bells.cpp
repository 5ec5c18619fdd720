/*
 * Computes the coefficients of two bell filters, one at the note frequency F and one at 2.7 F,
 * from the smoothed controls in Core. The harmonic bell also lifts or cuts F itself, so its gain
 * there is taken off the fundamental bell's. Core keeps the inputs of the last design, so
 * unchanged controls cost only comparisons until forgetBellDesign invalidates them.
 */
#include "engine/dsp/Bells.h"

#include "engine/dsp/Core.h"
#include "engine/dsp/Defaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvel
{

namespace
{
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
    // Zero at a = 1, where processBell then returns its input unchanged.
    c[4] = c[0] * (a * a - 1.0);
    return c;
}

namespace
{
// Gain of the analog harmonic bell prototype at the fundamental, from its amplitude.
double prototypeGainAtFundamental (double ah) noexcept
{
    // Both constants follow from harmRatio and must change with it.
    const double r = 0.37037037037037035;     // 1 / 2.7
    const double offCentre = 0.7444683417350185; // (1 - r^2)^2
    const double num = (r * ah / harmQ) * (r * ah / harmQ) + offCentre;
    const double den = (r / (harmQ * ah)) * (r / (harmQ * ah)) + offCentre;
    return 10.0 * std::log10 (num / den);
}
} // namespace

void restBells (Core& core, double fs) noexcept
{
    core.fundBell = designBell (restingFreqHz, fundQ, 1.0, fs);
    core.harmBell = designBell (restingFreqHz * harmRatio, harmQ, 1.0, fs);
}

double harmonicBellGainAtFundamental (double harmDb) noexcept
{
    if (harmDb == 0.0)
        return 0.0;
    return prototypeGainAtFundamental (std::pow (10.0, harmDb / 40.0));
}

void designBells (Core& core) noexcept
{
    // The smoothers settle on fixed values while a note holds and in silence;
    // the same inputs give the same bells.
    const bool gainsMoved = ! (core.smoothFund == core.designedFund && core.smoothHarm == core.designedHarm);
    if (! gainsMoved && core.smoothFreq == core.designedFreq)
        return;

    // The gain parts do not depend on F, so a pitch change alone reuses them.
    if (gainsMoved)
    {
        double h = core.smoothHarm;
        if (std::abs (h) < negligibleDb)
            h = 0.0;
        const double ah = std::pow (10.0, h / 40.0);
        const double compensation = h == 0.0 ? 0.0 : prototypeGainAtFundamental (ah);

        double f = core.smoothFund;
        if (std::abs (f) < negligibleDb)
            f = 0.0;
        core.designedAh = ah;
        // With f and h both 6 dB, the harmonic bell gives about 1.39 dB at F, leaving 4.61 dB
        // here.
        core.designedAf = std::pow (10.0, (f - compensation) / 40.0);
        // Stored before snapping to zero; otherwise a tiny steady gain would compare as moved on
        // every call.
        core.designedFund = core.smoothFund;
        core.designedHarm = core.smoothHarm;
    }

    const double freq = core.smoothFreq;
    core.designedFreq = freq;
    core.fundBell = designBell (freq, fundQ, core.designedAf, core.sampleRate);
    core.harmBell = designBell (harmRatio * freq, harmQ, core.designedAh, core.sampleRate);
}

void forgetBellDesign (Core& core) noexcept
{
    // NaN equals nothing, itself included, so the equality tests in designBells must fail.
    const double none = std::numeric_limits<double>::quiet_NaN();
    core.designedFund = core.designedHarm = core.designedFreq = none;
}

} // namespace tonvel
