/*
 * Checks the path from stored analysis samples to a correction: window choice, power measurement,
 * correction law, and the statistics a committed note leaves behind. Most tests skip the audio
 * path and set the core's state by hand, either its history or the summed powers of a sounding
 * note. The last test instead feeds a real sine and calls runHop at each completed hop. The power
 * sums are read as means over core.measures, so the two must be set together.
 */
#include "engine/dsp/Engine.h"
#include "engine/dsp/FrontEnd.h"
#include "engine/dsp/NoteMeter.h"

#include "FrontEndFeed.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A core at 6 kHz analysis rate whose history holds the given decimated signal.
tonvel::Core coreWithHistory (const std::vector<float>& x)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    // The mask keeps the index inside the ring while historyPos counts on, as the measurement
    // expects to find it.
    for (float v : x)
        core.history[static_cast<size_t> (core.historyPos++ & tonvel::historyMask)] = v;
    return core;
}

// Sums five partials, amps[h - 1] being the amplitude of harmonic h. The array reference makes the
// compiler refuse a list of another length.
std::vector<float> harmonicSignal (double f, double rate, int length, const double (&amps)[5])
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        // Each partial gets its own phase, 0.3 x h, so the measured power cannot depend on all of
        // them starting at zero.
        for (int h = 1; h <= 5; ++h)
            v += amps[h - 1] * std::sin (2.0 * testsig::pi * f * h * i / rate + 0.3 * h);
        x[static_cast<size_t> (i)] = static_cast<float> (v);
    }
    return x;
}

TEST (Meter, WindowCoversWholePeriodsOfAboutSixtyMilliseconds)
{
    struct Case { double f, rate; int periods, length; };
    // The length is periods x rate / f: 3 x 6000 / 55 = 327.3 gives 327. At 30 Hz, 60 ms would
    // hold only 1.8 periods, but three are kept. At 28 Hz and 12 kHz three periods need 1286
    // samples, so the cap of 1024 applies.
    const Case cases[] = {
        { 55.0, 6000.0, 3, 327 }, { 100.0, 6000.0, 6, 360 }, { 30.0, 6000.0, 3, 600 },
        { 375.0, 6000.0, 22, 352 }, { 28.0, 12000.0, 3, 1024 } /* capped */,
    };
    for (const auto& c : cases)
    {
        const auto w = tonvel::measureWindowFor (c.f, c.rate);
        EXPECT_EQ (w.periods, c.periods) << c.f;
        EXPECT_EQ (w.length, c.length) << c.f;
    }
}

TEST (Meter, HarmonicsCountOnlyBelowFifteenHundredHertz)
{
    // every harmonic at amplitude 0.1: the harmonic power counts how many were taken
    const double amps[5] = { 0.2, 0.1, 0.1, 0.1, 0.1 };
    struct Case { double f; int counted; };
    // The limit is exclusive: the fifth harmonic of 300 Hz and the fourth of 375 Hz fall exactly
    // on 1500 Hz and are left out.
    const Case cases[] = { { 55.0, 4 }, { 240.0, 4 }, { 300.0, 3 }, { 375.0, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.f);
        const auto core = coreWithHistory (harmonicSignal (c.f, 6000.0, 2048, amps));
        const auto p = tonvel::measurePowers (core, c.f);
        EXPECT_NEAR (p.fundamental, 0.04, 0.04 * 0.02);
        // Each counted harmonic adds 0.1 squared = 0.01. The tolerance is a tenth of that, so a
        // count off by one fails.
        EXPECT_NEAR (p.harmonics, c.counted * 0.01, 0.01 * 0.1);
    }
}

TEST (Meter, PureSineHasNoHarmonicLevel)
{
    const double amps[5] = { 0.3, 0.0, 0.0, 0.0, 0.0 };
    const auto core = coreWithHistory (harmonicSignal (60.0, 6000.0, 2048, amps));
    const auto p = tonvel::measurePowers (core, 60.0);
    // With no harmonics present only the 1e-12 power floor remains, which is -120 dB and keeps the
    // logarithm finite.
    EXPECT_NEAR (10.0 * std::log10 (p.harmonics), -120.0, 0.5);
    EXPECT_NEAR (10.0 * std::log10 (p.fundamental), 20.0 * std::log10 (0.3), 0.01);
}

// A core with a sounding note 33 and measured levels, ready for measureHop.
tonvel::Core noteCore (double lf, double lh, int measures = 10)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    core.note = 33;
    core.noteSerial = 4;
    core.noteFreq = 55.0;
    core.noteHops = 10;
    core.measures = measures;
    // Sums, not means: dividing by measures gives back lf and lh in dB.
    core.fundPower = measures * std::pow (10.0, lf / 10.0);
    core.harmPower = measures * std::pow (10.0, lh / 10.0);
    // The settings are written out so that the expected figures do not hang on the defaults.
    // harmOffset is left at its initial -8, which the cases count on.
    core.autoTarget = false;
    core.target = -18.0f;
    core.fund = 1.0f;
    core.harm = 1.0f;
    core.groove = 0.0f;
    core.maxCorr = 12.0f;
    return core;
}

TEST (Meter, CorrectionLaw)
{
    const tonvel::Pitch offPitch {}; // no new measurement at this hop
    struct Case
    {
        const char* name;
        double lf, lh;
        float fund, harm, groove, maxCorr;
        int hits; double longRunF, longRunH;
        bool learning;
        double fundDb, harmDb;
    };
    // Plain pull: -18 - (-12) = -6 for the fundamental and -26 - (-24) = -2 for the harmonics.
    // With groove 0.5 the level becomes halfway to the long-run one: (-12 - 20) / 2 = -16, so -2,
    // and (-24 - 30) / 2 = -27, so +1. With fund zero the harmonics would want +14 and are clamped
    // to 12.
    const Case cases[] = {
        { "plain pull to target", -12.0, -24.0, 1.0f, 1.0f, 0.0f, 12.0f, 0, 0, 0, false, -6.0, -2.0 },
        { "fund and harm scale", -12.0, -24.0, 0.5f, 0.25f, 0.0f, 12.0f, 0, 0, 0, false, -3.0, -0.5 },
        { "fund zero", -30.0, -40.0, 0.0f, 1.0f, 0.0f, 12.0f, 0, 0, 0, false, 0.0, 12.0 },
        { "max correction clamps both", -30.0, -50.0, 1.0f, 1.0f, 0.0f, 3.0f, 0, 0, 0, false, 3.0, 3.0 },
        { "groove blends the long-run level", -12.0, -24.0, 1.0f, 1.0f, 0.5f, 12.0f, 2, -20.0, -30.0, false, -2.0, 1.0 },
        { "groove ignored for a new pitch", -12.0, -24.0, 1.0f, 1.0f, 1.0f, 12.0f, 0, -20.0, -30.0, false, -6.0, -2.0 },
        { "pure sine gets no harmonic correction", -12.0, -120.0, 1.0f, 1.0f, 0.0f, 12.0f, 0, 0, 0, false, -6.0, 0.0 },
        { "no correction while learning", -12.0, -24.0, 1.0f, 1.0f, 0.0f, 12.0f, 0, 0, 0, true, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto core = noteCore (c.lf, c.lh);
        core.fund = c.fund;
        core.harm = c.harm;
        core.groove = c.groove;
        core.maxCorr = c.maxCorr;
        // With no hits the long-run levels must be ignored, whatever groove says.
        core.noteHits[33] = c.hits;
        core.noteLevels[33] = c.longRunF;
        // One array holds both long-run levels: fundamentals at the note number, harmonics 128
        // places further on.
        core.noteLevels[128 + 33] = c.longRunH;
        core.learning = c.learning;
        tonvel::Frame frame;
        const auto ctrl = tonvel::measureHop (core, offPitch, frame);
        // the wanted harmonic level is target + offset (-8): -26 dB
        EXPECT_NEAR (ctrl.fundDb, c.fundDb, 1e-9);
        EXPECT_NEAR (ctrl.harmDb, c.harmDb, 1e-9);
        EXPECT_DOUBLE_EQ (ctrl.freq, 55.0);
        EXPECT_TRUE (frame.valid);
        EXPECT_EQ (frame.serial, 4);
        EXPECT_EQ (frame.note, 33);
        // The display figures are relative to the target of -18 dB, so a level of -12 shows as +6
        // before and, after a correction of -6, as 0.
        EXPECT_NEAR (frame.before, c.lf + 18.0, 1e-5);
        EXPECT_NEAR (frame.after, c.lf + 18.0 + c.fundDb, 1e-5);
        EXPECT_NEAR (frame.gain, c.fundDb, 1e-6);
        EXPECT_FLOAT_EQ (frame.target, -18.0f);
    }
}

TEST (Meter, AutoTargetBeforeAndAfterTheFirstCommit)
{
    auto core = noteCore (-14.0, -30.0);
    core.autoTarget = true;
    tonvel::Frame frame;
    auto ctrl = tonvel::measureHop (core, {}, frame);
    EXPECT_DOUBLE_EQ (ctrl.fundDb, 0.0);                 // the note is its own target
    // Wanted is the note's own -14 plus the offset -8, so -22; from -30 that is +8 dB.
    EXPECT_NEAR (ctrl.harmDb, -14.0 - 8.0 + 30.0, 1e-9);  // but harmonics follow the offset
    EXPECT_FLOAT_EQ (frame.before, 0.0f);
    EXPECT_FLOAT_EQ (frame.after, 0.0f);
    EXPECT_FLOAT_EQ (frame.target, -18.0f);              // avgFund as initialised

    core.commits = 3;
    core.avgFund = -20.0;
    ctrl = tonvel::measureHop (core, {}, frame);
    // Once there are commits the average is the target: -20 - (-14) = -6.
    EXPECT_NEAR (ctrl.fundDb, -6.0, 1e-6);
    EXPECT_FLOAT_EQ (frame.target, -20.0f);
}

TEST (Meter, CommitUpdatesStatisticsOnceAndOnlyWithFourMeasurements)
{
    // One measurement short of the minimum, so the commit must leave the statistics alone.
    auto core = noteCore (-22.0, -30.0, 3);
    core.autoTarget = true;
    core.commit();
    EXPECT_EQ (core.commits, 0);
    EXPECT_EQ (core.noteHits[33], 0);
    EXPECT_DOUBLE_EQ (core.avgFund, -18.0);

    // -22 / -30 dB, then -26 / -30 dB: the auto target and harmonic offset follow
    core = noteCore (-22.0, -30.0, 4);
    core.autoTarget = true;
    core.commit();
    // The first commit marked the note as committed, so this one must not count it twice.
    core.commit();
    EXPECT_EQ (core.commits, 1);
    EXPECT_EQ (core.noteHits[33], 1);
    // The first commit replaces the initial -18 instead of being averaged with it.
    EXPECT_NEAR (core.avgFund, -22.0, 1e-9);
    EXPECT_NEAR (core.harmOffset, -8.0, 1e-9);
    EXPECT_NEAR (core.noteLevels[33], -22.0, 1e-9);
    EXPECT_NEAR (core.noteLevels[128 + 33], -30.0, 1e-9);

    // A new core carrying the first one's statistics stands in for the next note, at another
    // pitch.
    auto second = noteCore (-26.0, -30.0, 4);
    second.autoTarget = true;
    second.note = 40;
    second.commits = core.commits;
    second.avgFund = core.avgFund;
    second.harmOffset = core.harmOffset;
    second.noteHits = core.noteHits;
    second.noteLevels = core.noteLevels;
    second.commit();
    EXPECT_NEAR (second.avgFund, -24.0, 1e-9);
    // This note's own offset is -30 - (-26) = -4, and the mean of -8 and -4 is -6.
    EXPECT_NEAR (second.harmOffset, -6.0, 1e-9);
    EXPECT_EQ (second.commits, 2);
}

TEST (Meter, RunningLevelsArePlainMeansFirstThenExponential)
{
    tonvel::Core core;
    const double levels[] = { -10.0, -20.0, -30.0, -40.0 };
    double expected = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        core.note = 33;
        // Without this the later rounds would be ignored as repeats of one note.
        core.committed = false;
        core.measures = 4;
        core.fundPower = 4 * std::pow (10.0, levels[i] / 10.0);
        core.harmPower = core.fundPower;
        core.commit();
        // The mean is taken over dB figures, not powers: -10 and -20 give -15. From the fourth
        // commit a new level moves the mean by 0.3 of the distance: -20 + 0.3 x (-20) = -26.
        expected = i < 3 ? (i == 0 ? -10.0 : i == 1 ? -15.0 : -20.0) : -20.0 + 0.3 * (-40.0 + 20.0);
        EXPECT_NEAR (core.noteLevels[33], expected, 1e-9) << i;
    }
}

// Measures the first hops of a sounding note through the real hop sequence.
TEST (Meter, SkipsTwoHopsMeasuresAtMostFiftySixAndCommitsOnce)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    core.autoTarget = false;
    int hopsInNote = 0, firstMeasureHop = -1;
    struct Sink final : tonvel::FrameSink
    {
        void publish (const tonvel::Frame& f) noexcept override { frames.push_back (f); }
        std::vector<tonvel::Frame> frames;
    } sink;
    // One second is 200 hops of 240 samples, far more than the 56 measurements allowed.
    for (float v : testsig::sine (55.0, 0.2, 48000.0, 48000))
    {
        if (! tonveltest::feedFrontEnd (core, v))
            continue;
        // Must follow each completed hop before more samples are fed, as the hop works on the
        // history as it stands then.
        tonvel::runHop (core, sink);
        if (core.note >= 0)
        {
            ++hopsInNote;
            // The measurement count stays at 1 only briefly, so the first hop that shows it is
            // kept.
            if (core.measures == 1 && firstMeasureHop < 0)
                firstMeasureHop = hopsInNote;
        }
    }
    EXPECT_EQ (firstMeasureHop, 3);
    EXPECT_EQ (core.measures, 56);
    // The sine lasts to the end, so this commit comes while the note is still sounding.
    EXPECT_EQ (core.commits, 1);
    EXPECT_EQ (core.noteHits[33], 1);
    EXPECT_TRUE (core.committed);

    // the note's frames: invalid until the first measurement, then valid with one serial
    int firstValid = -1;
    for (size_t i = 0; i < sink.frames.size(); ++i)
    {
        if (sink.frames[i].valid)
        {
            if (firstValid < 0)
                firstValid = static_cast<int> (i);
            EXPECT_EQ (sink.frames[i].serial, 1);
            EXPECT_EQ (sink.frames[i].note, 33);
        }
        else
        {
            EXPECT_EQ (firstValid, -1) << "an invalid frame after the note was measured";
            EXPECT_EQ (sink.frames[i].note, -1);
            EXPECT_EQ (sink.frames[i].serial, 0);
        }
    }
    // Also fails on -1, so the loop above cannot pass without having seen a valid frame.
    ASSERT_GE (firstValid, 3);
}

} // namespace
