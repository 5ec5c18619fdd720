/*
 * Drives a learning pass without audio: commitNote sets up a finished note in the core and commits
 * it, and applyLearnCommand starts and stops the pass. While learning is on, commits gather
 * per-pitch sums; the stop turns them into a target and a harmonic offset. The order start,
 * commits, stop matters, since a start clears what was gathered.
 */
#include "engine/dsp/Core.h"
#include "engine/dsp/Learning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The powers are sums over the measurements, so multiplying by measures makes their mean come out
// at lf and lh dB. Clearing committed lets the same core commit again.
void commitNote (tonvel::Core& core, int note, double lf, double lh, int measures = 8)
{
    core.note = note;
    core.committed = false;
    core.measures = measures;
    core.fundPower = measures * std::pow (10.0, lf / 10.0);
    core.harmPower = measures * std::pow (10.0, lh / 10.0);
    core.commit();
}

TEST (Learning, EveryPitchWeighsTheSameHoweverOftenItWasPlayed)
{
    tonvel::Core core;
    core.autoTarget = true;
    EXPECT_EQ (tonvel::applyLearnCommand (core, tonvel::learnStart).result, tonvel::resultNone);
    EXPECT_TRUE (core.learning);
    for (int i = 0; i < 10; ++i)
        commitNote (core, 33, -20.0, -27.0);
    commitNote (core, 40, -30.0, -41.0);

    EXPECT_DOUBLE_EQ (core.harmOffset, -8.0) << "the automatic offset waits while learning";
    EXPECT_EQ (core.commits, 11);

    const auto outcome = tonvel::applyLearnCommand (core, tonvel::learnStop);
    EXPECT_FALSE (core.learning);
    EXPECT_EQ (outcome.result, tonvel::resultLearned);
    // Each pitch counts once: (-20 - 30) / 2 = -25. Weighted by plays it would be about -20.9.
    EXPECT_NEAR (outcome.learnedTarget, -25.0f, 1e-5);
    EXPECT_NEAR (outcome.harmOffset, (-7.0 + -11.0) / 2.0, 1e-9);
    EXPECT_NEAR (core.harmOffset, -9.0, 1e-9);

    // a stop while not learning evaluates the last sums again
    EXPECT_EQ (tonvel::applyLearnCommand (core, tonvel::learnStop).result, tonvel::resultLearned);
}

TEST (Learning, NothingHeardChangesNothing)
{
    struct Case { const char* name; int measures; };
    const Case cases[] = { { "silence", 0 }, { "only very short notes", 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tonvel::Core core;
        // Differs from the initial -8, so an untouched offset can be told from a reset one.
        core.harmOffset = -5.0;
        tonvel::applyLearnCommand (core, tonvel::learnStart);
        // Three measurements are one short of the four a commit needs, so these notes leave no
        // trace.
        if (c.measures > 0)
            for (int i = 0; i < 5; ++i)
                commitNote (core, 30 + i, -20.0, -30.0, c.measures);
        const auto outcome = tonvel::applyLearnCommand (core, tonvel::learnStop);
        EXPECT_EQ (outcome.result, tonvel::resultNothingHeard);
        EXPECT_DOUBLE_EQ (core.harmOffset, -5.0);
        EXPECT_EQ (core.commits, 0);
    }
}

TEST (Learning, StartClearsTheSumsAndOtherCommandsDoNothing)
{
    tonvel::Core core;
    tonvel::applyLearnCommand (core, tonvel::learnStart);
    commitNote (core, 33, -20.0, -27.0);
    tonvel::applyLearnCommand (core, tonvel::learnStart);
    EXPECT_EQ (core.learnCounts[33], 0);
    EXPECT_DOUBLE_EQ (core.learnSums[33], 0.0);
    for (int c : { 0, 3, -1 })
    {
        EXPECT_EQ (tonvel::applyLearnCommand (core, c).result, tonvel::resultNone);
        // A stop would have cleared learning, so these values were not taken for one.
        EXPECT_TRUE (core.learning);
    }
}

} // namespace
