/*
 * Checks how host samples turn into analysis samples, hops and levels. Most tests push samples
 * through feedFrontEnd, which silences non-finite input, tracks the peak, filters and stores; the
 * response test calls antiAlias directly to see the filter alone. State lives in the core, so each
 * test prepares a new one for its host rate before feeding it. Levels are read with takeHopLevels,
 * which also restarts the peak, so the order of takes matters.
 */
#include "engine/dsp/Engine.h"
#include "engine/dsp/FrontEnd.h"

#include "FrontEndFeed.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Drops the hop signal that feedFrontEnd returns: no hop is run, and core.peak keeps gathering
// until takeHopLevels is called.
void feedAll (tonvel::Core& core, const std::vector<float>& x)
{
    for (float v : x)
        tonveltest::feedFrontEnd (core, v);
}

TEST (FrontEnd, RatesAndSizesFollowTheHostRate)
{
    struct Case { double fs; int decimation; double analysisRate; int hop; int hostSamplesPerHop; };
    // A hop stays near 5 ms in these rows: 44100 / 7 = 6300 Hz, and 32 analysis samples x 7 = 224
    // host samples, or 5.08 ms.
    const Case cases[] = {
        { 44100.0, 7, 6300.0, 32, 224 },
        { 48000.0, 8, 6000.0, 30, 240 },
        { 88200.0, 15, 5880.0, 29, 435 },
        { 96000.0, 16, 6000.0, 30, 480 },
        { 192000.0, 32, 6000.0, 30, 960 },
        { 8000.0, 1, 8000.0, 40, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        tonvel::Core core;
        tonvel::prepareEngine (core, c.fs);
        EXPECT_EQ (core.decimation, c.decimation);
        EXPECT_DOUBLE_EQ (core.analysisRate, c.analysisRate);
        EXPECT_EQ (core.hop, c.hop);
        EXPECT_EQ (core.history.size(), 4096u);

        // Hops fall every decimation x hop host samples, the first one after exactly that many.
        std::vector<int> hopAt;
        // Counting from 1 makes the stored value the number of samples fed so far, including the
        // one that completed the hop.
        for (int i = 1; i <= 3 * c.hostSamplesPerHop; ++i)
            if (tonveltest::feedFrontEnd (core, 0.0))
                hopAt.push_back (i);
        ASSERT_EQ (hopAt.size(), 3u);
        EXPECT_EQ (hopAt[0], c.hostSamplesPerHop);
        EXPECT_EQ (hopAt[1] - hopAt[0], c.hostSamplesPerHop);
    }
}

TEST (FrontEnd, AntiAliasResponseMeasuredOnSines)
{
    struct Case { double freq; double expectedDb; double tolerance; };
    // -3.01 dB is half power, so 1800 Hz is the corner; 3000 Hz is half the 6000 Hz analysis rate
    // a 48 kHz host gets.
    const Case cases[] = {
        { 1000.0, -0.04, 0.03 },
        { 1800.0, -3.01, 0.02 },
        { 3000.0, -18.0, 0.6 },
        { 4000.0, -28.0, 0.8 },
    };
    for (double fs : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << c.freq << " Hz");
            tonvel::Core core;
            tonvel::prepareEngine (core, fs);
            const int length = static_cast<int> (fs); // one second, settled after the first half
            const auto in = testsig::sine (c.freq, 0.5, fs, length);
            std::vector<float> out (in.size());
            // Taken before any decimation, so the output is still at the host rate and can be
            // measured at fs.
            for (size_t i = 0; i < in.size(); ++i)
                out[i] = static_cast<float> (tonvel::antiAlias (core, in[i]));
            const int half = length / 2;
            // Dividing by the input amplitude 0.5 leaves the gain: an output of 0.354 gives 0.707,
            // or -3.01 dB.
            const double gain = testsig::amplitudeAt (out, half, half, c.freq, fs) / 0.5;
            EXPECT_NEAR (20.0 * std::log10 (gain), c.expectedDb, c.tolerance);
        }
    }
}

TEST (FrontEnd, SilenceGivesTheLevelFloorAndTheTakenPeakRestarts)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    // 240 samples are exactly one hop at 48 kHz (decimation 8 x hop 30).
    for (int i = 0; i < 240; ++i)
        tonveltest::feedFrontEnd (core, 0.0);
    auto levels = tonvel::takeHopLevels (core);
    EXPECT_DOUBLE_EQ (levels.l10, -200.0);
    EXPECT_DOUBLE_EQ (levels.l30, -200.0);

    tonveltest::feedFrontEnd (core, -0.25);
    // Smaller than the magnitude already held, so the peak must stay at 0.25.
    tonveltest::feedFrontEnd (core, 0.125);
    levels = tonvel::takeHopLevels (core);
    EXPECT_FLOAT_EQ (levels.peak, 0.25f);
    EXPECT_FLOAT_EQ (tonvel::takeHopLevels (core).peak, 0.0f);
}

TEST (FrontEnd, FullScaleSineReadsAboutMinusThreeDb)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    const auto x = testsig::sine (100.0, 1.0, 48000.0, 48000);
    feedAll (core, x);
    const auto levels = tonvel::takeHopLevels (core);
    // A sine of amplitude 1 has a mean square of 0.5, which is -3.01 dB.
    EXPECT_NEAR (levels.l10, -3.0, 0.2);
    EXPECT_NEAR (levels.l30, -3.0, 0.1);
}

TEST (FrontEnd, NonFiniteInputIsReadAsSilenceByTheAnalysis)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    const double bad[] = { std::nan (""), INFINITY, -INFINITY };
    for (double b : bad)
        tonveltest::feedFrontEnd (core, b);
    for (double v : core.lowpass1)
        EXPECT_TRUE (std::isfinite (v));
    for (double v : core.lowpass2)
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_FLOAT_EQ (core.peak, 0.0f);

    // and the analysis carries on with the next real samples
    const auto x = testsig::sine (100.0, 0.5, 48000.0, 4800);
    feedAll (core, x);
    const auto levels = tonvel::takeHopLevels (core);
    // Amplitude 0.5 gives a mean square of 0.125, or -9.03 dB.
    EXPECT_NEAR (levels.l30, -9.0, 0.3);
}

TEST (FrontEnd, HistoryPositionWrapsWithoutLosingItsPlace)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    const auto x = testsig::sine (100.0, 0.5, 48000.0, 48000);
    feedAll (core, x);
    const auto before = tonvel::takeHopLevels (core);

    // the same signal again, with the counter just short of its wrap
    tonvel::Core wrapped;
    tonvel::prepareEngine (wrapped, 48000.0);
    // 4096 << 18 is 2^30, a multiple of the history size, so going back to 0 there keeps the
    // masked slot in sequence. The 6000 analysis samples of this second cross that point after 100
    // pushes.
    wrapped.historyPos = (4096 << 18) - 100;
    feedAll (wrapped, x);
    EXPECT_LT (wrapped.historyPos, 4096 << 18);
    EXPECT_GE (wrapped.historyPos, 0);
    EXPECT_DOUBLE_EQ (tonvel::takeHopLevels (wrapped).l30, before.l30);
    // The two cores store the signal in different slots, so the comparison goes by position
    // relative to historyPos, not by raw index.
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ (tonvel::historyAt (wrapped, k), tonvel::historyAt (core, k)) << k;
}
} // namespace
