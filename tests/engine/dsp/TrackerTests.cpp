/*
 * Checks pitch estimation and note tracking, first on generated sines and then on hand-made
 * pitches. The sine tests push samples through the front end, take the levels whenever a hop
 * completes and hand them to the estimator; one of them passes the result on to the tracker. The
 * later tests skip the audio and call the tracker directly, so the hop on which a note starts,
 * holds, ends or restarts can be counted exactly. All state between hops lives in the Core, so it
 * must be prepared before the first sample or pitch.
 */
#include "engine/dsp/Engine.h"
#include "engine/dsp/FrontEnd.h"
#include "engine/dsp/PitchTracker.h"

#include "FrontEndFeed.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Feeds a signal through the front end; calls onHop (core, levels) at every hop.
template <typename OnHop>
void feed (tonvel::Core& core, const std::vector<float>& x, OnHop onHop)
{
    // Most samples only fill the front end; feedFrontEnd returns true on the one that completes a
    // hop, and only then are levels taken.
    for (float v : x)
        if (tonveltest::feedFrontEnd (core, v))
            onHop (tonvel::takeHopLevels (core));
}

TEST (Pitch, SteadyFiftyFiveHertzSineAtFortyEightKilohertz)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    std::vector<tonvel::Pitch> pitches;
    feed (core, testsig::sine (55.0, 0.1, 48000.0, 48000 / 2), [&] (const tonvel::HopLevels& l) {
        pitches.push_back (tonvel::estimatePitch (core, l.l10, l.l30));
    });
    ASSERT_GT (pitches.size(), 60u);
    const auto& last = pitches.back();
    ASSERT_TRUE (last.accepted);
    EXPECT_NEAR (last.freq, 55.0, 0.1);
    // 55 Hz lies three octaves below 440 Hz, note 69, so 69 - 36 = 33.
    EXPECT_EQ (tonvel::noteNumberOf (last.freq), 33);

    // the curve first dips below 0.15 near lag 100 and bottoms out at 109
    int firstDip = -1, minLag = -1;
    // Follows only the first dip: the scan stops once the curve climbs back over 0.15, so an
    // equally deep dip at twice the period, near lag 218, can't be taken for the minimum.
    double minValue = 1e9;
    for (int tau = 16; tau < core.maxLag; ++tau)
    {
        const double value = core.cmndf.at (static_cast<size_t> (tau));
        if (firstDip < 0 && value < 0.15)
            firstDip = tau;
        if (firstDip >= 0 && value < minValue)
        {
            minValue = value;
            minLag = tau;
        }
        if (firstDip >= 0 && value > 0.15)
            break;
    }
    EXPECT_NEAR (firstDip, 100, 2);
    // A period of 109 lags at 55 Hz means about 6000 lags a second (6000 / 55 = 109.1), an eighth
    // of the input rate.
    EXPECT_EQ (minLag, 109);
}

TEST (Pitch, NoteStartsOnTheSecondHopWithAPitch)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    int firstPitchHop = -1, noteHop = -1, hop = 0;
    for (float v : testsig::sine (55.0, 0.1, 48000.0, 48000 / 4))
    {
        if (! tonveltest::feedFrontEnd (core, v))
            continue;
        const auto levels = tonvel::takeHopLevels (core);
        const auto pitch = tonvel::estimatePitch (core, levels.l10, levels.l30);
        tonvel::trackNote (core, pitch, levels.l10);
        if (pitch.accepted && firstPitchHop < 0)
            firstPitchHop = hop;
        if (core.note >= 0 && noteHop < 0)
            noteHop = hop;
        ++hop;
    }
    ASSERT_GE (firstPitchHop, 0);
    // One pitched hop isn't enough to start a note; the next one has to confirm it.
    EXPECT_EQ (noteHop, firstPitchHop + 1);
    EXPECT_EQ (core.note, 33);
    EXPECT_EQ (core.noteSerial, 1);
}

TEST (Pitch, FoundAcrossTheWholeRangeAtCommonRates)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (double f : { 29.0, 41.2, 55.0, 98.0, 146.8, 220.0, 330.0, 370.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz rate, " << f << " Hz");
            tonvel::Core core;
            tonvel::prepareEngine (core, fs);
            tonvel::Pitch last;
            feed (core, testsig::sine (f, 0.2, fs, static_cast<int> (0.3 * fs)), [&] (const tonvel::HopLevels& l) {
                last = tonvel::estimatePitch (core, l.l10, l.l30);
            });
            ASSERT_TRUE (last.accepted);
            // 0.2 % is about 3.5 cents, far too tight for an octave error to pass.
            EXPECT_NEAR (last.freq, f, f * 0.002);
        }
    }
}

TEST (Pitch, GateAndEmptyLagRangeGiveNoPitch)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, 48000.0);
    feed (core, testsig::sine (110.0, 0.2, 48000.0, 9600), [] (const tonvel::HopLevels&) {});

    struct Case { double l10, l30; bool pitch; };
    // The core keeps the 110 Hz signal, so the levels passed in decide alone. Both must lie above
    // their limits, l10 over -60 and l30 over -55; a level exactly on its limit is refused.
    const Case cases[] = {
        { -60.0, -20.0, false }, { -20.0, -55.0, false }, { -70.0, -70.0, false },
        { -59.99, -54.99, true }, { -10.0, -10.0, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tonvel::estimatePitch (core, c.l10, c.l30).accepted, c.pitch) << c.l10 << " " << c.l30;

    // Leaves no lag to search, so even a loud level gives no pitch. This spoils the core for
    // further estimates, hence a new one below.
    core.minLag = core.maxLag;
    EXPECT_FALSE (tonvel::estimatePitch (core, -10.0, -10.0).accepted);

    // a real quiet signal: about -61.5 dB
    tonvel::Core quiet;
    tonvel::prepareEngine (quiet, 48000.0);
    int pitched = 0;
    feed (quiet, testsig::sine (110.0, 0.0012, 48000.0, 9600), [&] (const tonvel::HopLevels& l) {
        pitched += tonvel::estimatePitch (quiet, l.l10, l.l30).accepted;
    });
    EXPECT_EQ (pitched, 0);
}

// Drives the tracker with pitches directly, hop by hop.
struct Tracker
{
    Tracker() { tonvel::prepareEngine (core, 48000.0); }
    // A frequency of 0 stands for a hop without pitch. Unlike hops(), this leaves noteHops as the
    // tracker set it.
    void hop (double freq, double l10 = -20.0) { tonvel::trackNote (core, { freq > 0.0, freq }, l10); }
    void hops (int n, double freq, double l10 = -20.0)
    {
        for (int i = 0; i < n; ++i)
        {
            hop (freq, l10);
            ++core.noteHops; // the measurement advances it in the real loop
        }
    }
    tonvel::Core core;
};

TEST (Notes, EndsOnTheNinthHopWithoutPitch)
{
    Tracker t;
    t.hops (10, 55.0);
    ASSERT_EQ (t.core.note, 33);
    // Eight unpitched hops are bridged and the ninth ends the note. The serial counts starts, so
    // ending leaves it at 1.
    t.hops (8, 0.0);
    EXPECT_EQ (t.core.note, 33);
    t.hops (1, 0.0);
    EXPECT_EQ (t.core.note, -1);
    EXPECT_EQ (t.core.noteSerial, 1);
}

TEST (Notes, SemitonesAlternatingEveryHopNeverConfirm)
{
    Tracker t;
    t.hops (5, 55.0);
    ASSERT_EQ (t.core.note, 33);
    for (int i = 0; i < 40; ++i)
        t.hops (1, i % 2 ? 55.0 : 58.27);
    EXPECT_EQ (t.core.note, 33);
    EXPECT_EQ (t.core.noteSerial, 1);
}

TEST (Notes, RepeatedNoteWithAShortGapAndNoJumpStaysOneNote)
{
    Tracker t;
    t.hops (30, 55.0, -20.0);
    // Six hops stay below the nine that end a note, and the return from -21 to -20 dB is too small
    // a rise for a new attack.
    t.hops (6, 0.0, -21.0); // unpitched, but the level does not drop away
    t.hops (30, 55.0, -20.0);
    EXPECT_EQ (t.core.note, 33);
    EXPECT_EQ (t.core.noteSerial, 1);
}

TEST (Notes, ReattackNeedsTwentyOneHopsAndMoreThanSixDecibels)
{
    struct Case { int hopsBefore; double jumpDb; int serials; };
    const Case cases[] = { { 21, 6.5, 2 }, { 20, 6.5, 1 }, { 30, 5.9, 1 }, { 40, 12.0, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hopsBefore << " hops, +" << c.jumpDb << " dB");
        Tracker t;
        t.hops (1, 55.0, -30.0);
        t.hop (55.0, -30.0); // starts the note: noteHops = 0
        ASSERT_EQ (t.core.noteSerial, 1);
        // Starts the count from a known value, so that hopsBefore is exactly the age the tracker
        // sees at the jump.
        t.core.noteHops = 0;
        t.hops (c.hopsBefore, 55.0, -30.0);
        // Pins the smoothed level so the rise equals jumpDb: -23.5 against -30 is 6.5 dB and
        // restarts the note, 5.9 dB doesn't.
        t.core.levelSmooth = -30.0;
        t.hop (55.0, -30.0 + c.jumpDb);
        EXPECT_EQ (t.core.noteSerial, c.serials);
        EXPECT_EQ (t.core.note, 33);
    }
}

TEST (Notes, FrequencyFollowsWithOneFifthPerHop)
{
    Tracker t;
    t.hops (2, 55.0);
    ASSERT_DOUBLE_EQ (t.core.noteFreq, 55.0);
    t.hop (56.0);
    // 55 + (56 - 55) / 5 = 55.2; 56 Hz still rounds to note 33, so the frequency glides within the
    // same note.
    EXPECT_DOUBLE_EQ (t.core.noteFreq, 55.2);
}

} // namespace
