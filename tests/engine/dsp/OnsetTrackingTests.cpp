// What the whole-file onset search reads from the tracker, pinned at the DSP level:
// when a note is confirmed after it begins, and how long the note before it is
// still accepted once it has changed. The search looks back no further than 80 ms
// and takes two held hops in a row for the note before itself.

#include "engine/dsp/HopFacts.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Every hop's facts of a mono line run in blocks of 512.
std::vector<tonvel::HopFacts> hopsOf (std::vector<float> x, double rate, int& hopSamples)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, rate);
    hopSamples = core.decimation * core.hop;
    constexpr int block = 512;
    std::vector<tonvel::HopFacts> room (static_cast<size_t> (tonvel::HopRecorder::roomFor (block, hopSamples)));
    tonvel::HopRecorder recorder (core, room.data(), static_cast<int> (room.size()));
    std::vector<tonvel::HopFacts> hops;
    x.resize ((x.size() / block + 1) * block, 0.0f);
    for (size_t pos = 0; pos < x.size(); pos += block)
    {
        float* channels[] = { x.data() + pos };
        recorder.clear();
        tonvel::processSamples (core, channels, 1, block, recorder);
        for (int h = 0; h < recorder.size(); ++h)
            hops.push_back (recorder[h]);
    }
    return hops;
}

} // namespace

TEST (OnsetTracking, NotesAreConfirmedWithinTheLookbackAndTheNoteBeforeIsHeldForAboutTwoHops)
{
    struct Case
    {
        double rate;
        int first, second; // note numbers
        double firstDb, secondDb;
        double gap; // s between them
    };
    const Case cases[] = {
        { 48000.0, 28, 33, -20.0, -20.0, 0.0 },  { 48000.0, 40, 31, -14.0, -30.0, 0.0 },
        { 44100.0, 33, 45, -26.0, -16.0, 0.0 },  { 96000.0, 36, 29, -18.0, -24.0, 0.0 },
        { 44100.0, 31, 38, -22.0, -22.0, 0.06 }, { 48000.0, 45, 28, -30.0, -12.0, 0.2 },
    };
    constexpr double noteSeconds = 0.4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.first) + " -> " + std::to_string (c.second)
                      + ", gap " + std::to_string (c.gap));
        const auto x = testsig::bassLine ({ { c.first, c.firstDb, noteSeconds, c.gap }, { c.second, c.secondDb, noteSeconds, 0.3 } },
                                          c.rate);
        int hopSamples = 0;
        const auto hops = hopsOf (x, c.rate, hopSamples);
        const double hopSeconds = hopSamples / c.rate;
        // bassLine cuts every note and gap to whole samples
        const double secondOnset = (std::floor (noteSeconds * c.rate) + std::floor (c.gap * c.rate)) / c.rate;

        // The hop at which each note's serial first appears: its confirmation.
        std::vector<double> confirmed; // s, at the end of the hop
        for (size_t k = 0; k < hops.size(); ++k)
            if (hops[k].noteSerial != (k == 0 ? 0 : hops[k - 1].noteSerial))
                confirmed.push_back (static_cast<double> (k + 1) * hopSeconds);
        ASSERT_EQ (confirmed.size(), 2u) << "one serial per note";
        for (double after : { confirmed[0], confirmed[1] - secondOnset })
        {
            EXPECT_GE (after, 0.025);
            EXPECT_LE (after, 0.065);
        }

        if (c.gap > 0.0)
            continue; // after quiet the search goes by level alone

        // After the second note begins, the first one's pitch is still accepted as
        // the tracked note (no misses, no candidate) for about two hops: three
        // whole hops at most, the search takes two and stays within a hop.
        const int firstSerial = hops[static_cast<size_t> (confirmed[0] / hopSeconds)].noteSerial;
        int held = 0;
        for (size_t k = static_cast<size_t> (std::ceil (secondOnset / hopSeconds)); k < hops.size(); ++k)
        {
            const auto& h = hops[k];
            if (h.noteSerial != firstSerial || h.misses != 0 || h.candidate >= 0)
                break;
            ++held;
        }
        EXPECT_LE (held, 3);
        // Before it, the note was held hop after hop: two in a row mark the note before.
        const auto before = static_cast<size_t> (secondOnset / hopSeconds) - 1;
        EXPECT_EQ (hops[before].misses, 0);
        EXPECT_EQ (hops[before - 1].misses, 0);
        EXPECT_EQ (hops[before].noteSerial, firstSerial);
    }
}
