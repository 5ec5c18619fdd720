// The planned gains become control events at the right samples of the output path.

#include "app/passes/WholeEvents.h"

#include <gtest/gtest.h>

using namespace tonvelapp;

namespace
{

constexpr double rate = 48000.0;
constexpr int hop = 240;
constexpr int latency = 3840;
constexpr long long lead = 576;   // 12 ms
constexpr long long quiet = 2400; // 50 ms of quiet before a note

NoteFacts note (long long onset, long long lastHop, float freq, long long quietBefore = 0)
{
    NoteFacts n;
    n.onset = onset;
    n.lastHop = lastHop;
    n.freq = freq;
    n.quietBefore = quietBefore;
    return n;
}

Plan gains (std::vector<std::pair<double, double>> g)
{
    Plan p;
    for (const auto& [f, h] : g)
        p.gains.push_back ({ f, h, -20.0 });
    return p;
}

struct Expected
{
    long long sample; // before the latency is added
    double fundDb, harmDb, freq;
};

} // namespace

TEST (WholeEvents, EachNoteFromJustBeforeItsOnsetToItsEndLatencyLate)
{
    struct Case
    {
        const char* name;
        std::vector<NoteFacts> notes;
        Plan plan;
        std::vector<Expected> events;
    };
    const Case cases[] = {
        { "no notes", {}, {}, {} },
        // After quiet the correction is complete where the note begins (4 time constants).
        { "notes apart", { note (48000, 299, 55.0f, quiet), note (96000, 499, 41.2f, quiet) },
          gains ({ { -3.0, 1.0 }, { 4.0, -2.0 } }),
          { { 48000 - 4 * lead, -3.0, 1.0, 55.0 }, { 72000, 0.0, 0.0, 55.0 }, { 96000 - 4 * lead, 4.0, -2.0, 41.2 },
            { 120000, 0.0, 0.0, 41.2 } } },
        { "some quiet", { note (48000, 299, 55.0f, 1200) }, gains ({ { 2.0, 0.0 } }),
          { { 48000 - 1200, 2.0, 0.0, 55.0 }, { 72000, 0.0, 0.0, 55.0 } } },
        // Legato: one time constant early, and no return to 0 dB in between.
        { "legato", { note (48000, 399, 55.0f), note (96000, 499, 61.7f) }, gains ({ { -3.0, 1.0 }, { 4.0, -2.0 } }),
          { { 48000 - lead, -3.0, 1.0, 55.0 }, { 96000 - lead, 4.0, -2.0, 61.7 }, { 120000, 0.0, 0.0, 61.7 } } },
        // A note the next one overtakes before its correction starts gets none.
        { "overtaken", { note (48000, 210, 55.0f), note (48100, 399, 61.7f, quiet) }, gains ({ { -3.0, 1.0 }, { 4.0, -2.0 } }),
          { { 48100 - 4 * lead, 4.0, -2.0, 61.7 }, { 96000, 0.0, 0.0, 61.7 } } },
        // At the start of the file the lead reaches into the output's initial delay.
        { "at the start", { note (0, 99, 55.0f, quiet) }, gains ({ { 5.0, 0.0 } }),
          { { -4 * lead, 5.0, 0.0, 55.0 }, { 24000, 0.0, 0.0, 55.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto events = plannedEvents (c.notes, c.plan, hop, latency, rate);
        ASSERT_EQ (events.size(), c.events.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            SCOPED_TRACE ("event " + std::to_string (i));
            EXPECT_EQ (events[i].sample, c.events[i].sample + latency);
            EXPECT_DOUBLE_EQ (events[i].ctrl.fundDb, c.events[i].fundDb);
            EXPECT_DOUBLE_EQ (events[i].ctrl.harmDb, c.events[i].harmDb);
            EXPECT_NEAR (events[i].ctrl.freq, c.events[i].freq, 1e-4);
            if (i > 0)
            {
                EXPECT_GT (events[i].sample, events[i - 1].sample);
            }
        }
    }
}
