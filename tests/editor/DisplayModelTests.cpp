/*
 * Feeds hand-made frames to a Display and checks the state it keeps, the columns it lays out and
 * the repaints it asks for. Quiet peaks wait in pending until a valid frame moves them into a
 * note's envelope; a new serial, or finish(), closes the note and blends its before value into the
 * summary. The order of the pushes matters, because notes, pending peaks and the finished flag
 * carry over from one push to the next. The column and hover tests build on this, since widths
 * come from the envelope lengths.
 */
#include "DisplayFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using frames::NotePlan;
using frames::play;
using frames::quiet;
using frames::sounding;
using tonvelui::Display;

// Gives each test a fresh Display of fixed size. The columns get 912 of the 1052 pixels, between
// 52 on the left and 88 on the right, and the expected widths and positions below rest on that.
class DisplayModel : public testing::Test
{
protected:
    DisplayModel() { d.setBounds (0, 0, 1052, 518); }

    // Closes the current note the way the panel's quiet counter does.
    void closeNote() { d.finish(); }

    Display d;
};

TEST_F (DisplayModel, StartsEmpty)
{
    EXPECT_TRUE (d.notes.empty());
    EXPECT_TRUE (d.summary.empty());
    EXPECT_FALSE (d.listenBefore);
    EXPECT_EQ (d.hover, -1);
    EXPECT_TRUE (d.pending.empty());
    // Starts out true because there is no open note that finish() could close.
    EXPECT_TRUE (d.finished);
    EXPECT_TRUE (d.columns().empty());
}

TEST_F (DisplayModel, QuietPeaksAboveTheFloorLeadIntoTheNextNote)
{
    // The floor itself is excluded: 0.003 is dropped and 0.0031 kept. Dropped peaks leave no gap
    // or zero behind, so the two kept ones end up side by side.
    for (float p : { 0.002f, 0.003f, 0.0031f, 0.0f, 0.2f, 0.003f })
        d.push (quiet (p));
    EXPECT_EQ (d.pending, (std::vector<float> { 0.0031f, 0.2f }));
    EXPECT_TRUE (d.notes.empty());

    d.push (sounding ({ 5, 33, 55.0f, 1.5f, -0.5f, -2.0f }, 0.7f));
    ASSERT_EQ (d.notes.size(), 1u);
    const auto& n = d.notes.back();
    EXPECT_EQ (n.serial, 5);
    EXPECT_EQ (n.note, 33);
    EXPECT_FLOAT_EQ (n.freq, 55.0f);
    EXPECT_FLOAT_EQ (n.before, 1.5f);
    EXPECT_FLOAT_EQ (n.after, -0.5f);
    EXPECT_FLOAT_EQ (n.gain, -2.0f);
    // The waiting peaks go in first, in order of arrival, and the frame's own peak follows them.
    EXPECT_EQ (n.envelope, (std::vector<float> { 0.0031f, 0.2f, 0.7f }));
    EXPECT_TRUE (d.pending.empty());
    EXPECT_FALSE (d.finished);
}

TEST_F (DisplayModel, PendingKeepsOnlyTheLatestSixtyPeaks)
{
    // Of the peaks 0.01 to 0.75 the first fifteen fall out, which leaves 0.16 as the oldest.
    for (int i = 1; i <= 75; ++i)
        d.push (quiet (0.01f * (float) i));
    ASSERT_EQ (d.pending.size(), 60u);
    EXPECT_FLOAT_EQ (d.pending.front(), 0.16f);
    EXPECT_FLOAT_EQ (d.pending.back(), 0.75f);

    d.push (sounding ({}, 0.9f));
    const auto& env = d.notes.back().envelope;
    ASSERT_EQ (env.size(), 61u);
    EXPECT_FLOAT_EQ (env.front(), 0.16f);
    EXPECT_FLOAT_EQ (env.back(), 0.9f);
}

TEST_F (DisplayModel, FramesOfOneNoteUpdateItAndCarryQuietPeaksBetweenThem)
{
    d.push (sounding ({ 1, 28, 41.0f, 2.0f, 1.0f, -1.0f }, 0.5f));
    d.push (quiet (0.2f));
    d.push (quiet (0.001f));
    // Same serial, other pitch: the serial alone decides what is one note, and the latest frame's
    // figures replace the old ones. The quiet peak of 0.001 was below the floor and leaves no
    // trace.
    d.push (sounding ({ 1, 29, 43.5f, 3.0f, 0.5f, -2.5f }, 0.4f));

    ASSERT_EQ (d.notes.size(), 1u);
    const auto& n = d.notes.back();
    EXPECT_EQ (n.note, 29);
    EXPECT_FLOAT_EQ (n.freq, 43.5f);
    EXPECT_FLOAT_EQ (n.before, 3.0f);
    EXPECT_FLOAT_EQ (n.after, 0.5f);
    EXPECT_FLOAT_EQ (n.gain, -2.5f);
    EXPECT_EQ (n.envelope, (std::vector<float> { 0.5f, 0.2f, 0.4f }));
}

TEST_F (DisplayModel, EnvelopeStopsTakingFramePeaksAtSixHundred)
{
    play (d, {}, 700);
    EXPECT_EQ (d.notes.back().envelope.size(), 600u);

    // Carried-over quiet peaks still join a full envelope; the frame's own peak does not.
    for (int i = 0; i < 5; ++i)
        d.push (quiet (0.1f));
    // The limit of 600 applies to the frame's own peak only, so the five carried peaks make 605
    // and the 0.5 is refused.
    d.push (sounding ({}, 0.5f));
    EXPECT_EQ (d.notes.back().envelope.size(), 605u);
    EXPECT_FLOAT_EQ (d.notes.back().envelope.back(), 0.1f);
}

TEST_F (DisplayModel, NinthNoteDropsTheOldestButNotItsSummary)
{
    // Serial s plays note 27 + s with a before value of s, so the dropped first note can be
    // recognised in the summary as 28 with 1.0.
    for (int s = 1; s <= 9; ++s)
        play (d, { s, 27 + s, 40.0f, (float) s, 0.0f, 0.0f }, 10);

    ASSERT_EQ (d.notes.size(), 8u);
    EXPECT_EQ (d.notes.front().serial, 2);
    EXPECT_EQ (d.notes.back().serial, 9);
    // Notes 1..8 were closed by their successors; the ninth is still open.
    EXPECT_EQ (d.summary.size(), 8u);
    EXPECT_FLOAT_EQ (d.summary.at (28), 1.0f);
    EXPECT_EQ (d.summary.count (36), 0u);
    EXPECT_FALSE (d.finished);
}

TEST_F (DisplayModel, OnlyNotesOfEightPeaksOrMoreCount)
{
    const struct
    {
        int quietBefore; // peaks that lead into the note
        int hops;
        // Quiet peaks count towards the eight because they are part of the envelope: 3 + 4 is one
        // too few, 4 + 4 just enough.
        bool counted;
    } cases[] = { { 0, 7, false }, { 0, 8, true }, { 3, 4, false }, { 4, 4, true }, { 0, 1, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.quietBefore << " quiet + " << c.hops << " hops");
        Display fresh;
        for (int i = 0; i < c.quietBefore; ++i)
            fresh.push (quiet (0.1f));
        play (fresh, { 1, 40, 82.4f, 3.0f, 0.0f, 0.0f }, c.hops);

        fresh.finish();
        EXPECT_EQ (fresh.summary.count (40), c.counted ? 1u : 0u);
        // A note that is too short stays open after finish(), so it can still grow and be counted
        // later.
        EXPECT_EQ (fresh.finished, c.counted);

        // Closing by the next note follows the same rule.
        Display byNext;
        for (int i = 0; i < c.quietBefore; ++i)
            byNext.push (quiet (0.1f));
        play (byNext, { 1, 40, 82.4f, 3.0f, 0.0f, 0.0f }, c.hops);
        // One frame with another serial closes note 40. That new note is still open, so it adds
        // nothing to the summary itself.
        byNext.push (sounding ({ 2, 45, 110.0f, 0.0f, 0.0f, 0.0f }, 0.5f));
        EXPECT_EQ (byNext.summary.count (40), c.counted ? 1u : 0u);
    }
}

TEST_F (DisplayModel, ShortNoteThatGrowsIsCountedOnceItHasEightPeaks)
{
    play (d, { 1, 40, 82.4f, 3.0f, 0.0f, 0.0f }, 5);
    closeNote();
    EXPECT_TRUE (d.summary.empty());
    EXPECT_FALSE (d.finished);

    // The serial is the same and the note was left open, so these three peaks join the first five
    // and reach eight.
    play (d, { 1, 40, 82.4f, 3.0f, 0.0f, 0.0f }, 3);
    closeNote();
    EXPECT_FLOAT_EQ (d.summary.at (40), 3.0f);
}

TEST_F (DisplayModel, FinishCountsANoteOnlyOnceUntilItSoundsAgain)
{
    // Seeds an old value so that the smoothing shows: 0 + 0.3 × (10 - 0) = 3. Without an entry the
    // first note would be stored as it is.
    d.summary[40] = 0.0f;
    play (d, { 1, 40, 82.4f, 10.0f, 0.0f, 0.0f }, 10);

    closeNote();
    EXPECT_FLOAT_EQ (d.summary.at (40), 3.0f);
    closeNote();
    EXPECT_FLOAT_EQ (d.summary.at (40), 3.0f);

    // The same note goes on sounding after being closed: it counts again.
    play (d, { 1, 40, 82.4f, 10.0f, 0.0f, 0.0f }, 1);
    EXPECT_FALSE (d.finished);
    closeNote();
    // The step starts from the value now stored: 3 + 0.3 × (10 - 3) = 5.1.
    EXPECT_FLOAT_EQ (d.summary.at (40), 3.0f + 0.3f * 7.0f);
}

TEST_F (DisplayModel, SummarySmoothsTowardsEachNewNote)
{
    play (d, { 1, 33, 55.0f, 4.0f, 0.0f, 0.0f }, 10);
    play (d, { 2, 33, 55.0f, -2.0f, 0.0f, 0.0f }, 10); // closes the first
    EXPECT_FLOAT_EQ (d.summary.at (33), 4.0f);
    closeNote();
    // The second note moves the stored 4.0 by three tenths of the difference: 4 + 0.3 × (-2 - 4) =
    // 2.2.
    EXPECT_FLOAT_EQ (d.summary.at (33), 2.2f);
}

TEST_F (DisplayModel, ColumnWidthsFollowEnvelopeLengths)
{
    // Envelope length of a single note -> its column width in a 1052-wide display.
    const struct
    {
        int hops;
        // The length is held between 60 and 140, and the seven empty places count as 60 each, 420
        // together. So the width is length × 912 / (length + 420): 114 for 60, about 175.4 for 100
        // and 228 for 140 or more.
        float width;
    } cases[] = {
        { 1, 60.0f * 912.0f / 480.0f },   { 59, 60.0f * 912.0f / 480.0f }, { 60, 60.0f * 912.0f / 480.0f },
        { 61, 61.0f * 912.0f / 481.0f },  { 100, 100.0f * 912.0f / 520.0f }, { 140, 140.0f * 912.0f / 560.0f },
        { 400, 140.0f * 912.0f / 560.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hops);
        // The cases reuse serial 7, so without clearing their peaks would pile up in one note.
        d.clear();
        play (d, { 7, 28, 41.2f, 0.0f, 0.0f, 0.0f }, c.hops);
        const auto cols = d.columns();
        ASSERT_EQ (cols.size(), 1u);
        EXPECT_FLOAT_EQ (cols[0].getX(), 52.0f);
        EXPECT_FLOAT_EQ (cols[0].getY(), 0.0f);
        EXPECT_NEAR (cols[0].getWidth(), c.width, 1e-3f);
        EXPECT_FLOAT_EQ (cols[0].getHeight(), 518.0f);
    }

    d.clear();
    play (d, { 7, 28, 41.2f, 0.0f, 0.0f, 0.0f }, 100);
    EXPECT_NEAR (d.columns()[0].getWidth(), 175.38f, 0.01f);
}

TEST_F (DisplayModel, EightColumnsFillTheAreaSideBySide)
{
    // Held to 60..140 these become 60, 60, 80, 140, 140, 61, 60 and 100, together 701. The
    // shortest columns are then 60 × 912 / 701, about 78 pixels, and the widest about 182.
    const int lengths[] = { 10, 60, 80, 140, 300, 61, 20, 100 };
    for (int i = 0; i < 8; ++i)
        play (d, { i + 1, 30 + i, 50.0f, 0.0f, 0.0f, 0.0f }, lengths[i]);

    const auto cols = d.columns();
    ASSERT_EQ (cols.size(), 8u);
    float x = 52.0f;
    for (const auto& c : cols)
    {
        EXPECT_NEAR (c.getX(), x, 1e-3f);
        x = c.getRight();
    }
    EXPECT_NEAR (x, 1052.0f - 88.0f, 1e-3f);
    // The longest note is at most 7/3 as wide as the shortest.
    EXPECT_NEAR (cols[3].getWidth() / cols[0].getWidth(), 140.0f / 60.0f, 1e-4f);
    EXPECT_NEAR (cols[4].getWidth(), cols[3].getWidth(), 1e-4f);
}

TEST_F (DisplayModel, ClearingWhileANoteSoundsStartsItAfresh)
{
    play (d, { 1, 28, 41.2f, 2.0f, 0.0f, 0.0f }, 10);
    play (d, { 2, 33, 55.0f, 1.0f, 0.0f, 0.0f }, 30);
    d.hover = 1;
    d.listenBefore = true;
    d.push (quiet (0.05f));

    d.clear();
    EXPECT_TRUE (d.notes.empty());
    EXPECT_TRUE (d.summary.empty());
    // clear() removes notes and summary but keeps the waiting peaks, the open state, the hover and
    // the listening side.
    EXPECT_EQ (d.pending, (std::vector<float> { 0.05f }));
    EXPECT_FALSE (d.finished);
    EXPECT_EQ (d.hover, 1);
    EXPECT_TRUE (d.listenBefore);

    d.push (sounding ({ 2, 33, 55.0f, 1.0f, 0.0f, 0.0f }, 0.3f));
    // Serial 2 is known from before, but its note is gone, so the frame opens a new one that
    // starts with the kept peak.
    ASSERT_EQ (d.notes.size(), 1u);
    EXPECT_EQ (d.notes[0].serial, 2);
    EXPECT_EQ (d.notes[0].envelope, (std::vector<float> { 0.05f, 0.3f }));
    EXPECT_TRUE (d.summary.empty());
}

// Counts the display's repaints: the framework tells a component's cached
// image about every repaint of a visible component.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& n) : count (n) {}
    void paint (juce::Graphics&) override {}
    // Whole and partial repaints arrive through different calls, so both count. Returning true
    // lets the repaint carry on as usual.
    bool invalidateAll() override { return ++count, true; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count, true; }
    void releaseResources() override {}
    // Refers to a local variable of the test, while the Display is a member of the fixture and
    // outlives it. That is why the tests remove the counter before they return.
    int& count;
};

// Builds a plain pointer move at a position in the component: no buttons, no clicks, no drag.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, { x, y }, now, 0, false };
}

TEST_F (DisplayModel, HoverFollowsThePointerAndRepaintsOnlyOnChange)
{
    for (int i = 0; i < 3; ++i)
        play (d, { i + 1, 30 + i, 50.0f, 0.0f, 0.0f, 0.0f }, 60); // columns of 114 px from x 52

    // Three columns of 60 × 912 / 480 = 114 pixels start at 52, 166 and 280 and end at 394.
    int repaints = 0;
    d.setVisible (true);
    d.setCachedComponentImage (new RepaintCounter (repaints));
    repaints = 0; // installing the counter repaints once

    const struct
    {
        float x, y;
        int hover;
        int repaintsAfter;
    } moves[] = {
        { 60, 100, 0, 1 },     // onto the first column
        { 120, 300, 0, 1 },    // within it: no repaint
        { 52, 459, 0, 1 },     // its left edge, last row above the summary
        { 166, 100, 1, 2 },    // x 166 = 52 + 114 is the second column's first pixel
        { 166, 460, -1, 3 },   // the summary strip hovers nothing
        { 200, 517, -1, 3 },
        { 394, 100, -1, 3 },   // right of the last column (52 + 3 × 114)
        { 51.f, 100, -1, 3 },  // left of the first
        { 300, 10, 2, 4 },     // waveform strip counts too
        { 392, 100, 2, 4 },
    };

    // The moves build on each other: hover starts from the row before, and repaintsAfter is a
    // running total.
    for (const auto& m : moves)
    {
        SCOPED_TRACE (testing::Message() << "at " << m.x << ", " << m.y);
        d.mouseMove (mouseAt (d, m.x, m.y));
        EXPECT_EQ (d.hover, m.hover);
        EXPECT_EQ (repaints, m.repaintsAfter);
    }

    d.mouseExit (mouseAt (d, 2000, 100));
    EXPECT_EQ (d.hover, -1);
    EXPECT_EQ (repaints, 5);
    // Unlike a move, leaving repaints even if nothing was hovered, so the total rises again.
    d.mouseExit (mouseAt (d, 2000, 100));
    EXPECT_EQ (repaints, 6);

    d.clear();
    EXPECT_EQ (repaints, 7);
    d.setCachedComponentImage (nullptr);
}

TEST_F (DisplayModel, PushingNeverRepaints)
{
    int repaints = 0;
    d.setVisible (true);
    d.setCachedComponentImage (new RepaintCounter (repaints));
    repaints = 0; // installing the counter repaints once
    d.push (quiet (0.5f));
    play (d, {}, 20);
    d.finish();
    // Pushes and finish() leave repainting to their caller, who learns from the return value
    // whether it is needed.
    EXPECT_EQ (repaints, 0);
    d.setCachedComponentImage (nullptr);
}

// The panel repaints only what a push or finish reports as changed.
TEST_F (DisplayModel, PushAndFinishTellWhetherSomethingDrawnChanged)
{
    const NotePlan a { 1, 28, 41.2f, 2.0f, 0.5f, -1.5f };
    EXPECT_FALSE (d.push (quiet (0.5f))) << "peaks before a note are not drawn yet";
    EXPECT_FALSE (d.push (quiet (0.0f)));
    EXPECT_TRUE (d.push (sounding (a, 0.4f))) << "a new note";
    EXPECT_TRUE (d.push (sounding (a, 0.4f))) << "its envelope grows";

    // A note held past the envelope's length: the same figures change nothing drawn.
    while (d.notes.back().envelope.size() < Display::maxEnvelope)
        d.push (sounding (a, 0.4f));
    // The full envelope refuses the peak and the figures are the same, so there is nothing new to
    // draw.
    EXPECT_FALSE (d.push (sounding (a, 0.4f)));
    auto louder = a;
    louder.before = 2.5f;
    EXPECT_TRUE (d.push (sounding (louder, 0.4f))) << "new figures";
    d.push (quiet (0.2f));
    // The envelope is past its limit for frame peaks, but the carried peak still joins it and so
    // changes the picture.
    EXPECT_TRUE (d.push (sounding (louder, 0.4f))) << "a quiet peak carried into the envelope";

    EXPECT_TRUE (d.finish());
    EXPECT_FALSE (d.finish()) << "closed already";
}
} // namespace
