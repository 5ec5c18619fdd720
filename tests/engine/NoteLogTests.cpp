/*
 * Checks how timed frames are gathered into notes and how those notes are summed up by pitch. A
 * helper feeds a log hop by hop, and the tests compare the resulting notes with spans, frame
 * counts and figures worked out by hand. Further tests follow noteOf through a list of notes and
 * sort pitches by their mean weight. The last one sets that mean against a running value fed with
 * the same notes.
 */
#include "engine/notes/NoteLog.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{

// Samples per frame. Both the fed times and the expected ones are hop counts multiplied by this,
// so the expectations can be written in hops.
constexpr long long hop = 240;

struct Sounding
{
    int serial;
    int note;
    float before;
    float after;
};

// Feeds `frames` hops of one note (or of none, for serial 0) from hop `at` on.
long long play (tonvel::NoteLog& log, long long at, Sounding s, int frames)
{
    for (int i = 0; i < frames; ++i, ++at)
    {
        tonvel::TimedFrame tf;
        tf.startSample = at * hop;
        tf.endSample = tf.startSample + hop;
        tf.frame.valid = s.serial != 0;
        tf.frame.serial = s.serial;
        tf.frame.note = s.note;
        // The latest frame's figures are the note's: earlier ones differ.
        tf.frame.before = s.before + static_cast<float> (frames - 1 - i);
        tf.frame.after = s.after;
        // The target drops by 1 with each frame and starts again at -20 on every call, so a logged
        // target tells which frame it came from.
        tf.frame.target = -20.0f - static_cast<float> (i);
        log.add (tf);
    }
    // The hop after the last one fed; passing it to the next call keeps the frames contiguous.
    return at;
}

tonvel::NoteFigures figures (int note, float before, float after = 0.0f)
{
    tonvel::NoteFigures f;
    f.note = note;
    f.before = before;
    f.after = after;
    return f;
}

std::vector<int> notesOf (const std::vector<tonvel::PitchSummary>& list)
{
    std::vector<int> out;
    for (const auto& p : list)
        out.push_back (p.note);
    return out;
}

TEST (NoteLog, FramesOfOneSerialAreOneNoteWithTheFiguresAndTimesOfItsFrames)
{
    tonvel::NoteLog log;
    long long at = play (log, 0, { 0, -1, 0, 0 }, 3);    // quiet lead-in: no note
    at = play (log, at, { 1, 40, 2.0f, 0.5f }, 5);
    at = play (log, at, { 0, -1, 0, 0 }, 2);             // a gap inside the note
    at = play (log, at, { 1, 40, 3.0f, 0.5f }, 4);
    at = play (log, at, { 2, 45, -4.0f, -1.0f }, 8);
    play (log, at, { 3, 45, -4.0f, -1.0f }, 1);          // same pitch, new serial

    const auto& notes = log.notes();
    ASSERT_EQ (notes.size(), 3u);
    // The first note starts after 3 quiet hops and ends at 3 + 5 + 2 + 4 = 14. The gap lies within
    // its span but not in its 5 + 4 = 9 frames. Its target is that of the last frame fed, -20 - 3
    // = -23. Eight frames are enough to be judged, one is not.
    const struct
    {
        int serial, note, frames;
        long long startHop, endHop;
        float before, target;
        bool judged;
    } expected[] = { { 1, 40, 9, 3, 14, 3.0f, -23.0f, true },
                     { 2, 45, 8, 14, 22, -4.0f, -27.0f, true },
                     { 3, 45, 1, 22, 23, -4.0f, -20.0f, false } };
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& n = notes[i];
        const auto& e = expected[i];
        EXPECT_EQ (n.serial, e.serial);
        EXPECT_EQ (n.note, e.note);
        EXPECT_EQ (n.frames, e.frames);
        EXPECT_EQ (n.startSample, e.startHop * hop);
        EXPECT_EQ (n.endSample, e.endHop * hop);
        EXPECT_FLOAT_EQ (n.before, e.before);
        EXPECT_FLOAT_EQ (n.target, e.target);
        EXPECT_EQ (n.judged(), e.judged);
    }
}

TEST (NoteLog, NoteOfSaysWhenAFrameOpensANoteOrChangesItsFigures)
{
    std::vector<tonvel::NoteFigures> notes;
    tonvel::Frame f;
    f.valid = true;
    f.serial = 7;
    f.note = 33;
    f.before = 1.0f;

    // A new serial counts as a change even with the same weight, as the last step shows: serial 8
    // at 1.5 opens a second entry.
    const struct
    {
        int serial;
        float before;
        bool opened, changed;
        size_t count;
    } steps[] = { { 7, 1.0f, true, true, 1 }, { 7, 1.0f, false, false, 1 }, { 7, 1.5f, false, true, 1 }, { 8, 1.5f, true, true, 2 } };
    for (const auto& s : steps)
    {
        f.serial = s.serial;
        f.before = s.before;
        bool opened = false, changed = false;
        // The reference is fetched anew in each step, because a note added to the vector may move
        // the earlier ones.
        auto& n = tonvel::noteOf (notes, f, opened, changed);
        EXPECT_EQ (opened, s.opened);
        EXPECT_EQ (changed, s.changed);
        EXPECT_EQ (notes.size(), s.count);
        EXPECT_EQ (&n, &notes.back());
        EXPECT_EQ (n.serial, s.serial);
        EXPECT_FLOAT_EQ (n.before, s.before);
    }
}

TEST (PitchMeans, JudgedNotesOnlyAndEachPitchInTheClassOfItsMean)
{
    tonvel::NoteLog log;
    long long at = 0;
    int serial = 0;
    // Each call raises the serial, so two calls with the same pitch make two notes. The 10 frames
    // by default are enough for a note to be judged.
    auto note = [&] (int pitch, float before, int frames = 10) { at = play (log, at, { ++serial, pitch, before, before / 4.0f }, frames); };
    note (28, 0.5f);
    note (31, 1.25f);  // just above: loud
    note (33, 4.0f);
    note (33, -2.0f);  // mean +1.0: balanced
    note (36, -1.0f);  // lower edge: balanced
    note (38, -1.25f); // weak
    note (40, -6.0f);
    // If it counted, the mean would be (-6 + 9) / 2 = 1.5 and the pitch would turn loud.
    note (40, 9.0f, 7); // too short to judge: the pitch stays weak
    note (43, 5.0f);
    note (45, 20.0f, 7); // never judged: no summary at all

    const auto c = tonvel::PitchMeans::of (log.notes());
    // The order matters too: loud pitches come with the highest mean first, weak and balanced ones
    // with the lowest first.
    EXPECT_EQ (notesOf (c.loud), (std::vector<int> { 43, 31 }));
    EXPECT_EQ (notesOf (c.weak), (std::vector<int> { 40, 38 }));
    EXPECT_EQ (notesOf (c.balanced), (std::vector<int> { 36, 28, 33 }));

    ASSERT_EQ (c.balanced.size(), 3u);
    // Pitch 33, from weights 4 and -2: the mean before is 1.0, and the mean after is (1.0 - 0.5) /
    // 2 = 0.25.
    const auto& twice = c.balanced[2];
    EXPECT_EQ (twice.count, 2);
    EXPECT_DOUBLE_EQ (twice.before, 1.0);
    EXPECT_DOUBLE_EQ (twice.after, 0.25);
    EXPECT_EQ (c.weak[0].count, 1);
}

// The two rules the log offers part where a pitch's latest notes differ from its
// earlier ones: the running value has not caught up with the mean.
TEST (PitchMeans, RunningSummaryLeansTowardsTheLatestNotesWhereTheMeanDoesNot)
{
    // The first note sets the running value, and each later one moves it by 0.3 of the difference.
    // For 3, 3, -3 it ends at 3 - 1.8 = 1.2, still loud, while the mean is exactly 1.0 and so
    // balanced. For -3, 3, 3 the mean is 1.0 again, but the running value goes from -1.2 to only
    // 0.06.
    const struct
    {
        std::vector<float> befores;
        float running;
        bool runningLoud, meanLoud;
    } cases[] = {
        { { 3.0f }, 3.0f, true, true },
        { { 3.0f, 3.0f, -3.0f }, 3.0f - 0.3f * 6.0f, true, false },
        { { -3.0f, 3.0f, 3.0f }, -3.0f + 0.3f * 6.0f + 0.3f * (3.0f - (-3.0f + 0.3f * 6.0f)), false, false },
    };
    for (const auto& c : cases)
    {
        std::map<int, float> running;
        tonvel::PitchMeans means;
        for (float b : c.befores)
        {
            tonvel::addRunning (running, figures (40, b));
            // Figures carry no frame count, so notes added directly enter the mean without being
            // judged by length.
            means.add (figures (40, b));
        }
        EXPECT_FLOAT_EQ (running.at (40), c.running);
        EXPECT_EQ (tonvel::isLoud (running.at (40)), c.runningLoud);
        EXPECT_EQ (means.classes().loud.size(), c.meanLoud ? 1u : 0u);
    }
}

} // namespace
