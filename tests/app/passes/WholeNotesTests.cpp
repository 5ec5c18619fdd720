// Every note of a file found with the sample its sound begins at, although the
// analysis confirms a note only 35 to 65 ms after that.

#include "app/passes/WholeNotes.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tonvelapp;

namespace
{

struct Line
{
    std::vector<float> samples;
    std::vector<double> onsets; // s
};

// Notes of random pitch, length and level (-30 to -10 dB), `gap` seconds apart.
Line randomLine (double rate, double gap, unsigned seed)
{
    std::mt19937 random (seed);
    const int pitches[] = { 26, 28, 31, 33, 36, 38, 40, 43, 45 };
    Line line;
    std::vector<testsig::BassNote> notes;
    double t = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        const double seconds = 0.15 + 0.01 * static_cast<double> (random() % 30);
        notes.push_back ({ pitches[random() % 9], -30.0 + static_cast<double> (random() % 20), seconds, gap });
        line.onsets.push_back (t);
        // bassLine cuts every note and gap to whole samples
        t += std::floor (seconds * rate) / rate + std::floor (gap * rate) / rate;
    }
    line.samples = testsig::bassLine (notes, rate);
    line.samples.resize (line.samples.size() + static_cast<size_t> (rate / 2), 0.0f);
    return line;
}

std::vector<NoteFacts> collect (std::vector<float> x, double rate, int block)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, rate);
    const int hop = core.decimation * core.hop;
    std::vector<tonvel::HopFacts> room (static_cast<size_t> (block / hop + 2));
    tonvel::HopRecorder recorder (core, room.data(), static_cast<int> (room.size()));
    NoteCollector collector (hop, rate);
    for (size_t pos = 0; pos + static_cast<size_t> (block) <= x.size(); pos += static_cast<size_t> (block))
    {
        float* channels[] = { x.data() + pos };
        recorder.clear();
        tonvel::processSamples (core, channels, 1, block, recorder);
        for (int h = 0; h < recorder.size(); ++h)
            collector.add (room[static_cast<size_t> (h)]);
    }
    EXPECT_EQ (collector.peaks().size(), x.size() / static_cast<size_t> (block) * static_cast<size_t> (block)
                                             / static_cast<size_t> (hop));
    return collector.notes();
}

} // namespace

TEST (WholeNotes, OnsetsLieWithinTwelveMillisecondsOfWhereNotesBegin)
{
    struct Case
    {
        double rate;
        double gap; // s
        int block;
        size_t minNotes; // a note struck again without a gap is one note unless it comes in louder
    };
    const Case cases[] = {
        { 48000.0, 0.06, 512, 40 }, { 44100.0, 0.02, 64, 40 }, { 96000.0, 0.02, 4096, 40 },
        { 48000.0, 0.0, 480, 36 },  { 44100.0, 0.0, 512, 36 },
    };
    constexpr double tolerance = 0.012;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, gap " + std::to_string (c.gap) + " s");
        const auto line = randomLine (c.rate, c.gap, static_cast<unsigned> (c.rate + 1000 * c.gap));
        const auto notes = collect (line.samples, c.rate, c.block);
        EXPECT_GE (notes.size(), c.minNotes);
        EXPECT_LE (notes.size(), line.onsets.size());

        size_t next = 0;
        for (const auto& n : notes)
        {
            const double onset = static_cast<double> (n.onset) / c.rate;
            // the note it belongs to is the one that began last before its frames
            while (next + 1 < line.onsets.size() && line.onsets[next + 1] < onset + tolerance)
                ++next;
            EXPECT_NEAR (onset, line.onsets[next], tolerance) << "note " << n.note << ", serial " << n.serial;
        }
    }
}
