/*
 * Checks the two bell filters both by ear and by coefficient. Some tests set the smoothed controls
 * on a prepared core, design the bells from them and measure the gain on a filtered sine; others
 * compare coefficients directly, for limits and zero gain where exact equality is expected. The
 * controls have to be set after prepareEngine and before designBells, or the bells would not
 * reflect them.
 */
#include "engine/dsp/Bells.h"
#include "engine/dsp/Engine.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Gain in dB of the bells at freq, measured on a filtered sine after the filters settle.
double measuredGainDb (const tonvel::Core& core, double freq, bool fundamental, bool harmonic)
{
    const double fs = core.sampleRate;
    const int length = static_cast<int> (fs);
    const auto in = testsig::sine (freq, 0.25, fs, length);
    std::vector<float> out (in.size());
    // Two state values per bell, kept apart so that the bells run in series without sharing
    // memory.
    double state[4] {};
    for (size_t i = 0; i < in.size(); ++i)
    {
        double y = in[i];
        if (fundamental)
            y = tonvel::processBell (core.fundBell, state[0], state[1], y);
        if (harmonic)
            y = tonvel::processBell (core.harmBell, state[2], state[3], y);
        out[i] = static_cast<float> (y);
    }
    // Only the second half second is measured, when the filters have settled. Dividing by the
    // input's level cancels the sine's 0.25 amplitude.
    const int half = length / 2;
    return testsig::toDb (testsig::amplitudeAt (out, half, half, freq, fs) / testsig::amplitudeAt (in, half, half, freq, fs));
}

tonvel::Core coreWithControls (double fs, double fundDb, double harmDb, double freq)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, fs);
    core.smoothFund = fundDb;
    core.smoothHarm = harmDb;
    core.smoothFreq = freq;
    tonvel::designBells (core);
    return core;
}

TEST (Bells, PairGivesTheFundamentalGainAndTheHarmonicBellItsBand)
{
    struct Case { double fundDb, harmDb, freq; };
    const Case cases[] = {
        { -6.0, 0.0, 41.2 }, { 6.0, 0.0, 55.0 }, { -4.0, 3.0, 73.4 },
        { 3.0, -6.0, 98.0 }, { -6.0, -6.0, 146.8 }, { 2.5, 6.0, 220.0 }, { 0.0, 4.0, 60.0 },
    };
    for (double fs : { 44100.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz: f " << c.fundDb << " h " << c.harmDb << " at " << c.freq);
            const auto core = coreWithControls (fs, c.fundDb, c.harmDb, c.freq);
            EXPECT_NEAR (measuredGainDb (core, c.freq, true, true), c.fundDb, 0.1);
            EXPECT_NEAR (measuredGainDb (core, 2.7 * c.freq, false, true), c.harmDb, 0.1);
            // The harmonic bell also reaches down to the fundamental, so the fundamental bell
            // alone must give the wanted gain less that share; together they land on fundDb.
            EXPECT_NEAR (measuredGainDb (core, c.freq, true, false),
                         c.fundDb - tonvel::harmonicBellGainAtFundamental (c.harmDb), 0.1);
        }
    }
}

TEST (Bells, ZeroGainPassesExactlyAndTinyGainsCountAsZero)
{
    for (double g : { 0.0, 0.00009, -0.00009 })
    {
        const auto core = coreWithControls (48000.0, g, g, 80.0);
        EXPECT_EQ (core.fundBell[4], 0.0);
        EXPECT_EQ (core.harmBell[4], 0.0);
        double s1 = 0.3, s2 = -0.2;
        // The filter state is deliberately not zero: the sample must still come out exactly as it
        // went in.
        EXPECT_EQ (tonvel::processBell (core.fundBell, s1, s2, 0.123456789), 0.123456789);
    }
}

TEST (Bells, CentreFrequenciesAreClampedBelowNyquist)
{
    const double fs = 44100.0;
    const auto clamped = tonvel::designBell (30000.0, 2.2, 1.5, fs);
    // The limit is 0.45 x 44100 = 19845 Hz, so 30000 Hz must give the very same coefficients.
    const auto atLimit = tonvel::designBell (0.45 * fs, 2.2, 1.5, fs);
    EXPECT_EQ (clamped, atLimit);
    for (double v : clamped)
        EXPECT_TRUE (std::isfinite (v));

    // a harmonic band that would sit above 0.45 fs is clamped too (2.7 x 8 kHz)
    const auto core = coreWithControls (fs, 3.0, 3.0, 8000.0);
    // 2.7 x 8000 = 21600 Hz lies above 19845 Hz. The gain argument is 10^(dB/40), about 1.19 for 3
    // dB.
    EXPECT_EQ (core.harmBell, tonvel::designBell (0.45 * fs, 0.8, std::pow (10.0, 3.0 / 40.0), fs));
}

TEST (Bells, PrepareDesignsBothBellsForZeroDecibels)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    // The expected values are the reciprocals of the 2.2 and 0.8 given to designBell above: 1 /
    // 0.8 = 1.25.
    EXPECT_DOUBLE_EQ (core.fundBell[0], 1.0 / 2.2);
    EXPECT_DOUBLE_EQ (core.harmBell[0], 1.25);
    EXPECT_EQ (core.fundBell[4], 0.0);
    EXPECT_EQ (core.harmBell[4], 0.0);
}

} // namespace
