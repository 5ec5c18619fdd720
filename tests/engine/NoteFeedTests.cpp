/*
 * Checks when a stream of frames counts as having ended a note, and how the figures of a note are
 * kept up to date. Strings of 'n' and '.' are turned into frames and go one by one through a feed,
 * which has to close at the expected indices and nowhere else. The other tests cover the change
 * detection of NoteFigures and the limits that sort a weight into loud, weak or balanced.
 */
#include "engine/notes/NoteFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Every 'n' carries serial 1, so the notes of a string cannot be told apart by serial, only by the
// quiet frames between them.
tonvel::Frame frameOf (char c)
{
    tonvel::Frame f;
    f.valid = c == 'n';
    f.serial = f.valid ? 1 : 0;
    return f;
}

// A run of frames, 'n' with a note and '.' without, repeated `count` times.
std::string run (const std::string& frames, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += frames;
    return s;
}

TEST (NoteFeed, ClosesTheLastNoteOnceAfterFortyFramesWithoutOne)
{
    struct Case
    {
        const char* what;
        std::string frames;
        std::vector<size_t> closing; // indices of the frames that close a note
    };
    // With a note at index 0 the fortieth quiet frame is index 40. Rounds of 1 + 45 = 46 frames
    // put the later closings at 40 + 46 = 86 and 132. Without a leading note the count starts at
    // index 0, so it closes at 39 although no note came before.
    const Case cases[] = {
        { "forty quiet frames after a note", "n" + run (".", 40), { 40 } },
        { "a long silence closes once", "n" + run (".", 500), { 40 } },
        { "thirty-nine are not enough", "n" + run (".", 39), {} },
        { "a note in between starts the count again", "n" + run (".", 39) + "n" + run (".", 40), { 80 } },
        { "every quiet run closes", run ("n" + run (".", 45), 3), { 40, 86, 132 } },
        { "silence from the start", run (".", 41), { 39 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tonvel::NoteFeed feed;
        std::vector<size_t> closing;
        for (size_t i = 0; i < c.frames.size(); ++i)
            if (feed.closesNote (frameOf (c.frames[i])))
                closing.push_back (i);
        EXPECT_EQ (closing, c.closing);
    }
}

TEST (NoteFeed, FiguresTakeEveryShownFieldAndSayWhetherOneChanged)
{
    tonvel::Frame f;
    f.valid = true;
    f.serial = 3;
    f.note = 33;
    f.freq = 55.0f;
    f.before = 2.5f;
    f.after = 0.5f;
    f.gain = -2.0f;
    f.target = -20.0f;

    tonvel::NoteFigures n;
    EXPECT_TRUE (n.take (f));
    EXPECT_EQ (n.serial, 3);
    EXPECT_EQ (n.note, 33);
    EXPECT_EQ (n.freq, 55.0f);
    EXPECT_EQ (n.before, 2.5f);
    EXPECT_EQ (n.after, 0.5f);
    EXPECT_EQ (n.gain, -2.0f);
    EXPECT_FALSE (n.take (f));

    // The target is not one of a note's figures: a new target alone changes nothing.
    auto moved = f;
    moved.target = -12.0f;
    EXPECT_FALSE (n.take (moved));

    using Change = void (*) (tonvel::Frame&);
    const Change changes[] = {
        [] (tonvel::Frame& g) { g.serial = 4; },   [] (tonvel::Frame& g) { g.note = 34; },
        [] (tonvel::Frame& g) { g.freq = 55.1f; }, [] (tonvel::Frame& g) { g.before = 2.4f; },
        [] (tonvel::Frame& g) { g.after = 0.6f; }, [] (tonvel::Frame& g) { g.gain = -2.1f; },
    };
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE (i);
        // Fresh figures take the unchanged frame first, so just one field differs at the next
        // take. The repeat must return false, which shows that the new value was stored and not
        // merely noticed.
        tonvel::NoteFigures m;
        m.take (f);
        auto g = f;
        changes[i] (g);
        EXPECT_TRUE (m.take (g));
        EXPECT_FALSE (m.take (g));
    }
}

TEST (NoteFeed, EveryWeightIsExactlyOneOfLoudWeakOrBalanced)
{
    struct Case
    {
        double db;
        bool loud, weak, balanced;
    };
    // The limits themselves belong to balanced: 1.0 and -1.0 still are, while 1.0001 is loud and
    // -1.0001 weak.
    const Case cases[] = {
        { 0.0, false, false, true },     { 1.0, false, false, true },  { -1.0, false, false, true },
        { 1.0001, true, false, false },  { -1.0001, false, true, false }, { 12.0, true, false, false },
        { -30.0, false, true, false },   { 0.99, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        EXPECT_EQ (tonvel::isLoud (c.db), c.loud);
        EXPECT_EQ (tonvel::isWeak (c.db), c.weak);
        EXPECT_EQ (tonvel::isBalanced (c.db), c.balanced);
    }
}

} // namespace
