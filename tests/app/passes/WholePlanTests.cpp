// The plan of a whole file's corrections, checked against gains worked out by hand.

#include "app/passes/WholePlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tonvelapp;

namespace
{

// The plug-in's settings with the balances and the groove as shares, from a fresh
// engine's defaults (auto target, harmonic offset -8 dB).
tonvel::Core knobs (double fund, double groove, double maxCorr = 12.0, double harm = 0.0)
{
    tonvel::Core k;
    k.fund = static_cast<float> (fund);
    k.groove = static_cast<float> (groove);
    k.maxCorr = static_cast<float> (maxCorr);
    k.harm = static_cast<float> (harm);
    return k;
}

tonvel::Core fixedTarget (tonvel::Core k, double target, double harmOffset = -8.0)
{
    k.autoTarget = false;
    k.target = static_cast<float> (target);
    k.harmOffset = harmOffset;
    return k;
}

// Two pitches with two hits each: A1 (33) at -12 / -16 dB (mean -14), E2 (40) at
// -24 / -28 dB (mean -26); the mean of all is -20 dB. Harmonics 6 dB below each
// fundamental, so the harmonic offset over the file is -6 dB.
std::vector<PlanNote> twoPitches()
{
    return { { 33, -12.0, -18.0, 20 }, { 33, -16.0, -22.0, 20 }, { 40, -24.0, -30.0, 20 }, { 40, -28.0, -34.0, 20 } };
}

} // namespace

TEST (WholePlan, GainsFollowTheLawOfBalanceGrooveAndLimit)
{
    struct Case
    {
        const char* name;
        std::vector<PlanNote> notes;
        tonvel::Core knobs;
        double target, harmOffset;
        std::vector<double> fund, harm;
    };
    const std::vector<PlanNote> blip { { 33, -12.0, -18.0, 20 }, { 33, -16.0, -22.0, 20 }, { 33, -10.0, -16.0, 3 },
                                       { 45, -30.0, -36.0, 2 } };
    const std::vector<PlanNote> sines { { 33, -12.0, -120.0, 20 }, { 40, -24.0, -30.0, 20 }, { 40, -28.0, -40.0, 20 } };
    const Case cases[] = {
        // Each pitch's distance from -20 dB removed, accents kept.
        { "balance 100, groove 100", twoPitches(), knobs (1.0, 1.0), -20.0, -6.0, { -6, -6, 6, 6 }, { 0, 0, 0, 0 } },
        // Every hit pulled to the target; harmonic balance 0 leaves the harmonics alone.
        { "balance 100, groove 0", twoPitches(), knobs (1.0, 0.0), -20.0, -6.0, { -8, -4, 4, 8 }, { 0, 0, 0, 0 } },
        // No balance, no correction, whatever the groove: as the knob does in the plug-in.
        { "balance 0, groove 0", twoPitches(), knobs (0.0, 0.0), -20.0, -6.0, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "balance 50, groove 50", twoPitches(), knobs (0.5, 0.5), -20.0, -6.0, { -3.5, -2.5, 2.5, 3.5 }, { 0, 0, 0, 0 } },
        { "limit 3 dB", twoPitches(), knobs (1.0, 0.0, 3.0), -20.0, -6.0, { -3, -3, 3, 3 }, { 0, 0, 0, 0 } },
        { "fixed target -30, limit 12 dB", twoPitches(), fixedTarget (knobs (1.0, 1.0), -30.0), -30.0, -8.0,
          { -12, -12, -4, -4 }, { 0, 0, 0, 0 } },
        // Harmonics aimed at target + offset: the file's -6 dB, or the knob's -8 dB.
        { "harmonics, auto", twoPitches(), knobs (0.0, 1.0, 12.0, 1.0), -20.0, -6.0, { 0, 0, 0, 0 }, { -6, -6, 6, 6 } },
        { "harmonics, fixed offset", twoPitches(), fixedTarget (knobs (0.0, 0.0, 12.0, 0.5), -20.0, -8.0), -20.0, -8.0,
          { 0, 0, 0, 0 }, { -5, -3, 1, 3 } },
        // Short notes are corrected but counted in no mean; a pitch heard only in
        // short notes is its own mean.
        { "short notes", blip, knobs (1.0, 0.0), -14.0, -6.0, { -2, 2, -4, 12 }, { 0, 0, 0, 0 } },
        // A note without harmonics gets no harmonic gain and no say in the offset.
        { "pure sine", sines, knobs (0.0, 1.0, 12.0, 1.0), -64.0 / 3.0, -9.0, { 0, 0, 0 }, { 0, 14.0 / 3.0, 14.0 / 3.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = planWholeFile (c.notes, c.knobs);
        EXPECT_NEAR (plan.target, c.target, 1e-9);
        EXPECT_NEAR (plan.harmOffset, c.harmOffset, 1e-9);
        ASSERT_EQ (plan.gains.size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            SCOPED_TRACE ("note " + std::to_string (i));
            EXPECT_NEAR (plan.gains[i].fundDb, c.fund[i], 1e-9);
            EXPECT_NEAR (plan.gains[i].harmDb, c.harm[i], 1e-9);
        }
    }
}

// With auto target and not one note long enough to count, nothing says what is
// loud: the fundamentals are left alone and the harmonics follow the offset.
TEST (WholePlan, NothingCountedLeavesTheFundamentalAlone)
{
    const std::vector<PlanNote> shortOnes { { 33, -12.0, -30.0, 3 }, { 40, -30.0, -30.0, 1 } };
    auto k = knobs (1.0, 0.0, 12.0, 1.0);
    k.harmOffset = -10.0;
    const auto plan = planWholeFile (shortOnes, k);
    EXPECT_EQ (plan.counted, 0);
    ASSERT_EQ (plan.gains.size(), 2u);
    EXPECT_DOUBLE_EQ (plan.gains[0].fundDb, 0.0);
    EXPECT_DOUBLE_EQ (plan.gains[1].fundDb, 0.0);
    EXPECT_NEAR (plan.gains[0].harmDb, 8.0, 1e-9);   // -12 - 10 wanted, -30 heard
    EXPECT_NEAR (plan.gains[1].harmDb, -10.0, 1e-9); // -30 - 10 wanted, -30 heard
    EXPECT_TRUE (planWholeFile ({}, k).gains.empty());
}

TEST (WholePlan, MaxCorrectionClampsEveryGain)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> level (-50.0, -5.0);
    std::uniform_int_distribution<int> pitch (24, 48);
    std::vector<PlanNote> notes;
    for (int i = 0; i < 400; ++i)
    {
        const double lf = level (random);
        notes.push_back ({ pitch (random), lf, lf - 6.0 + 0.2 * level (random), 4 + i % 30 });
    }

    for (double limit : { 0.0, 1.5, 6.0, 12.0 })
    {
        for (double groove : { 0.0, 0.65, 1.0 })
        {
            SCOPED_TRACE ("limit " + std::to_string (limit) + ", groove " + std::to_string (groove));
            auto k = fixedTarget (knobs (1.0, groove, limit, 1.0), -36.0);
            const auto plan = planWholeFile (notes, k);
            int atLimit = 0;
            for (const auto& g : plan.gains)
            {
                EXPECT_LE (std::abs (g.fundDb), limit);
                EXPECT_LE (std::abs (g.harmDb), limit);
                atLimit += std::abs (g.fundDb) == limit ? 1 : 0;
            }
            EXPECT_GT (atLimit, 50) << "the levels reach well past every limit tried";
        }
    }
}
