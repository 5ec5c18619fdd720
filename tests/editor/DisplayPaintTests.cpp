// The display's picture, checked at the coordinates its layout fixes: bars,
// bands, dots and lines, never glyph pixels.
#include "editor/Colours.h"
#include "DisplayFrames.h"
#include "editor/DisplayText.h"
#include "kit/Drawing.h"
#include "Pixels.h"
#include "ScopedPalette.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

namespace
{
using frames::NotePlan;
using pixels::near;
using pixels::over;

// Renders the display into an image and compares single pixels with the empty display, on which
// the expected colour is blended. A failure therefore points to one layer, not to the whole
// picture.
class DisplayPaint : public testing::Test
{
protected:
    DisplayPaint()
    {
        // The theme is set before anything is rendered, since both the drawing and the expected
        // colours read pal().
        ostrelui::pal() = ostrelui::makeTheme (0);
        d.setBounds (0, 0, 1052, 518);
        // A second Display supplies the background, so d itself still has no notes when a test
        // starts.
        tonvelui::Display empty;
        empty.setBounds (d.getLocalBounds());
        ground = pixels::render (empty);
    }

    // One note of 60 hops: its column spans x 52..166 (centre 109), the before
    // bar 82..136, the after bar 94..124. x 85 lies on the before bar alone.
    void oneNote (float before, float after)
    {
        // Sixty hops are the shortest envelope that needs no rounding up, and one such note gets a
        // column 114 pixels wide. The gain is derived so that the three figures agree.
        frames::play (d, { 1, 28, 41.2f, before, after, after - before }, 60);
    }

    juce::Colour groundAt (int x, int y) const { return ground.getPixelAt (x, y); }

    ScopedPalette palette;
    tonvelui::Display d;
    juce::Image ground; // the empty display
};

constexpr int beforeOnly = 85;
// The column starts at 52 and is 114 wide, so its middle is 52 + 57.
constexpr int columnCentre = 109;

TEST_F (DisplayPaint, EmptyChartShowsBandGridTargetAndSummaryDots)
{
    const auto& p = ostrelui::pal();

    // Cards alone, to see what each layer adds.
    juce::Image cards (juce::Image::ARGB, 1052, 518, true);
    {
        // The inner braces end the Graphics before the pixels of its image are read.
        juce::Graphics g (cards);
        ostrelui::card (g, { 0, 0, 1052, 150 });
        ostrelui::card (g, { 0, 160, 1052, 300 });
        ostrelui::card (g, { 0, 470, 1052, 48 });
    }
    const auto bandOver = [&] (int x, int y) { return over (cards.getPixelAt (x, y), tonvelui::green.withAlpha ((juce::uint8) 0x17)); };
    const auto gridOver = [&] (int x, int y) { return over (cards.getPixelAt (x, y), p.raised.withAlpha ((juce::uint8) 0xb2)); };

    // The ±1 dB band spans x 8..1044 and y 296..330.
    for (auto [x, y] : { std::pair { 9, 297 }, { 100, 300 }, { 1043, 329 }, { 1000, 320 } })
        EXPECT_TRUE (near (groundAt (x, y), bandOver (x, y))) << x << "," << y;
    for (auto [x, y] : { std::pair { 6, 300 }, { 1046, 300 }, { 100, 294 }, { 100, 331 } })
        EXPECT_TRUE (near (groundAt (x, y), cards.getPixelAt (x, y))) << x << "," << y;

    // Grid lines at ±3 and ±6 dB from x 48 to 1044.
    for (int y : { 211, 262, 364, 415 })
    {
        // With a range of 6 dB one decibel is 102 / 6 = 17 pixels. From the centre at y 313 the
        // lines for 3 dB lie 51 pixels away, at 262 and 364, and those for 6 dB 102 away, at 211
        // and 415.
        for (int x : { 48, 100, 1043 })
            EXPECT_TRUE (near (groundAt (x, y), gridOver (x, y))) << x << "," << y;
        EXPECT_TRUE (near (groundAt (47, y), cards.getPixelAt (47, y))) << y;
        EXPECT_TRUE (near (groundAt (1045, y), cards.getPixelAt (1045, y))) << y;
        EXPECT_TRUE (near (groundAt (100, y + 2), cards.getPixelAt (100, y + 2))) << y;
    }

    // Target line 312.25..313.75: three quarters of rows 312 and 313.
    for (int y : { 312, 313 })
        EXPECT_TRUE (near (groundAt (100, y), over (bandOver (100, y), p.text.withAlpha (0.75f)))) << y;
    // The rows right above and below the line show only the band, so the line does not bleed
    // beyond its two rows.
    EXPECT_TRUE (near (groundAt (100, 311), bandOver (100, 311)));
    EXPECT_TRUE (near (groundAt (100, 314), bandOver (100, 314)));

    // Summary dots.
    EXPECT_TRUE (near (groundAt (165, 494), tonvelui::orange, 1));
    EXPECT_TRUE (near (groundAt (390, 494), tonvelui::blue, 1));
    EXPECT_TRUE (near (groundAt (615, 494), tonvelui::green, 1));

    // No columns: the waveform card is bare.
    EXPECT_TRUE (near (groundAt (109, 96), cards.getPixelAt (109, 96)));
}

TEST_F (DisplayPaint, RangeWidensPastSixPointTwoDecibels)
{
    // Either value can widen the range, though only the before bar is measured. 6.2 still fits,
    // while 6.21 switches to 12 dB and halves the bars.
    const struct
    {
        float before, after, range;
    } cases[] = {
        { 5.0f, 6.2f, 6.0f },  { 5.0f, 6.21f, 12.0f }, { 5.0f, -6.2f, 6.0f },
        { 5.0f, -7.0f, 12.0f }, { -5.0f, 0.0f, 6.0f },  { -6.3f, 0.0f, 12.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.before << " / " << c.after);
        // oneNote() reuses serial 1, so without clearing the cases would extend one note instead
        // of starting their own.
        d.clear();
        oneNote (c.before, c.after);
        const auto img = pixels::render (d);
        const auto fill = tonvelui::classColour (c.before).withAlpha ((juce::uint8) 0x40);

        // The bar's far end from the target line: inside it a few pixels, outside beyond it.
        const float end = 313.0f - c.before * 102.0f / c.range;
        const int inside = (int) end + (c.before > 0 ? 4 : -5);
        const int outside = (int) end + (c.before > 0 ? -4 : 4);
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, inside), over (groundAt (beforeOnly, inside), fill)));
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, outside), groundAt (beforeOnly, outside)));
    }
}

TEST_F (DisplayPaint, ValuesBeyondTheRangeStopAtItsEdge)
{
    for (float before : { 20.0f, -20.0f })
    {
        SCOPED_TRACE (before);
        d.clear();
        oneNote (before, 0.0f);
        const auto img = pixels::render (d);
        const auto fill = tonvelui::classColour (before).withAlpha ((juce::uint8) 0x40);
        // At a range of 12 dB, 20 dB would be 170 pixels long and reach y 143 or 483. The bar has
        // to stop after 102 pixels instead.
        const int inside = before > 0 ? 213 : 413;  // bars end at y 211 or 415
        const int outside = before > 0 ? 208 : 418;
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, inside), over (groundAt (beforeOnly, inside), fill)));
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, outside), groundAt (beforeOnly, outside)));
    }
}

TEST_F (DisplayPaint, ZeroBeforeIsATwoPixelBarBelowTheTargetLine)
{
    d.listenBefore = true; // no after bar over it
    oneNote (0.0f, 0.0f);
    const auto img = pixels::render (d);

    // While listenBefore is set the bars have alpha 0xd9 and let some of the ground through, hence
    // the wide tolerance against plain green.
    for (int y : { 313, 314 })
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, y), tonvelui::green, 25)) << y;
    for (int y : { 310, 311, 316, 317 })
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, y), groundAt (beforeOnly, y))) << y;
}

TEST_F (DisplayPaint, ListenBeforeShowsSolidBeforeBarsOnly)
{
    // before +4: bar 245..313 in orange; after -2: bar 313..347 in blue.
    for (bool listenBefore : { false, true })
    {
        SCOPED_TRACE (listenBefore);
        d.clear();
        d.listenBefore = listenBefore;
        oneNote (4.0f, -2.0f);
        const auto img = pixels::render (d);

        // Alpha 0xd9 is about 85 percent and 0x40 about 25: the before bar is a faint backdrop
        // until it is the side being listened to.
        const auto beforeFill = tonvelui::orange.withAlpha ((juce::uint8) (listenBefore ? 0xd9 : 0x40));
        EXPECT_TRUE (near (img.getPixelAt (beforeOnly, 280), over (groundAt (beforeOnly, 280), beforeFill)));

        // Row 330 lies within the after bar, 313 to 347, and below the before bar, which ends at
        // 313. With listenBefore set, only the ground can show here.
        const auto afterBar = img.getPixelAt (columnCentre, 330);
        EXPECT_TRUE (near (afterBar, listenBefore ? groundAt (columnCentre, 330) : tonvelui::blue));

        // The envelope takes the class of the value shown: before when listening to it.
        const auto envelope = (listenBefore ? tonvelui::orange : tonvelui::blue).withAlpha ((juce::uint8) 0xa6);
        for (int x : { 56, 100, 162 }) // first, a middle and the last of 107 bars
            EXPECT_TRUE (near (img.getPixelAt (x, 96), over (groundAt (x, 96), envelope))) << x;
        // 56 to 162 are the 107 pixels of the envelope, so the ones next to it on both sides must
        // be bare.
        EXPECT_TRUE (near (img.getPixelAt (163, 96), groundAt (163, 96)));
        EXPECT_TRUE (near (img.getPixelAt (55, 96), groundAt (55, 96)));

        // Column separator.
        EXPECT_TRUE (near (img.getPixelAt (52, 30), ostrelui::pal().raised, 1));
    }
}

TEST_F (DisplayPaint, ClassColourChangesJustPastOneDecibel)
{
    const struct
    {
        float value;
        juce::Colour colour;
    } cases[] = { { 1.0f, tonvelui::green },   { -1.0f, tonvelui::green }, { 0.0f, tonvelui::green },
                  { 1.01f, tonvelui::orange }, { -1.01f, tonvelui::blue }, { 8.0f, tonvelui::orange } };

    d.listenBefore = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Checks the function first and then the painted bar, so a wrong limit can be told from
        // wrong drawing.
        EXPECT_EQ (tonvelui::classColour (c.value), c.colour);

        d.clear();
        oneNote (c.value, 0.0f);
        const auto img = pixels::render (d);
        // One decibel is 17 pixels, so the shortest bars here run from 313 to 296 or 330, and both
        // rows lie inside them. 8 dB widens the range to 12 but still reaches y 245.
        const int y = c.value > 0 ? 305 : 321; // inside the bar, between target line and bar end
        // The bar for zero is two pixels high and does not reach row 321; its look has a test of
        // its own.
        if (c.value != 0.0f)
        {
            EXPECT_TRUE (near (img.getPixelAt (beforeOnly, y), over (groundAt (beforeOnly, y), c.colour.withAlpha ((juce::uint8) 0xd9))));
        }
    }
}

TEST_F (DisplayPaint, HoverBoxFlipsLeftAtTheRightEdge)
{
    frames::bassLine (d);
    // The box may cover other notes' columns, so its blend is computed over this picture and not
    // over the empty display.
    const auto plain = pixels::render (d);
    const auto cols = d.columns();
    ASSERT_EQ (cols.size(), 8u);
    const auto box = ostrelui::pal().raised.withAlpha ((juce::uint8) 0xf7);

    int flipped = 0;
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        d.hover = i;
        const auto img = pixels::render (d);
        const auto& c = cols[(std::size_t) i];
        // The box starts 4 pixels right of the column and needs 164 up to its far edge, so it
        // flips for columns that end beyond x 888. The last of eight columns ends at 964 and is
        // sure to flip.
        const bool flips = c.getRight() + 164.0f > 1052.0f;
        flipped += flips;

        // Three pixels in from the box's left edge, on either side of the column.
        const int right = (int) std::ceil (c.getRight() + 4.0f) + 3;
        const int left = (int) std::ceil (c.getX() - 164.0f) + 3;
        const int shown = flips ? left : right;
        const int hidden = flips ? right : left;
        for (int y : { 194, 235, 276 })
        {
            EXPECT_TRUE (near (img.getPixelAt (shown, y), over (plain.getPixelAt (shown, y), box))) << y;
            // The left place can lie outside the picture: the first column starts at 52, and 52 -
            // 164 is negative.
            if (hidden >= 0 && hidden < 1052)
            {
                EXPECT_TRUE (near (img.getPixelAt (hidden, y), plain.getPixelAt (hidden, y))) << y;
            }
        }
        // The box is 90 high from y 190.
        EXPECT_TRUE (near (img.getPixelAt (shown, 284), plain.getPixelAt (shown, 284)));
    }
    // Makes sure the loop has really met a flipped box and not just the usual placement.
    EXPECT_GE (flipped, 1);

    // An index past the columns draws nothing.
    d.hover = 8;
    const auto none = pixels::render (d);
    // With a tolerance of 0 the pixel must be exactly the same.
    EXPECT_TRUE (near (none.getPixelAt (900, 235), plain.getPixelAt (900, 235), 0));
}

TEST (DisplayText, SignedValues)
{
    // The sign follows the rounded text and not the value: -0.04 becomes a plain 0.0, while -0.05
    // gets its minus. 2.25 can be stored exactly and is a true tie, which goes to the even digit,
    // 2.2.
    const struct
    {
        float value;
        const char* text;
    } cases[] = { { 0.0f, "0.0" },   { 0.04f, "0.0" },    { -0.04f, "0.0" },  { 0.0499f, "0.0" },
                  { 0.05f, "+0.1" }, { -0.05f, "-0.1" },  { 2.3f, "+2.3" },   { -1.5f, "-1.5" },
                  { 2.25f, "+2.2" }, { 12.96f, "+13.0" }, { -20.0f, "-20.0" } };
    for (const auto& c : cases)
        EXPECT_EQ (tonvelui::signedText (c.value), c.text) << c.value;
}

TEST (DisplayText, NoteNames)
{
    // The octave is note / 12 - 1, so 28 gives octave 1 and notes below 12 land in octave -1.
    // Black keys are named as sharps.
    const std::pair<int, const char*> cases[] = { { 28, "E1" }, { 33, "A1" }, { 10, "A#-1" },
                                                  { 60, "C4" }, { 0, "C-1" },  { 127, "G9" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (tonvelui::noteName (note), name) << note;
}

TEST (DisplayText, SummaryLists)
{
    const struct
    {
        std::map<int, float> summary;
        const char *loud, *weak, *balanced;
    } cases[] = {
        { {}, "-", "-", "-" },
        // 1.5 is loud but not among the three loudest; -1.01 is weak but fourth.
        { { { 28, 4.0f }, { 30, 1.5f }, { 33, 2.0f }, { 35, 3.0f }, { 40, 1.0f }, { 41, -1.0f },
            { 43, -1.01f }, { 45, -5.0f }, { 47, 0.2f }, { 50, -3.0f }, { 52, -2.0f }, { 26, 0.0f } },
          "E1  B1  A1", "A2  D3  E3", "F2  D1  B2" },
        { { { 30, 1.5f }, { 40, 1.0f }, { 41, -1.0f } }, "F#1", "-", "F2  E2" },
        // Equal values sort by note number; the loud list walks down from the top.
        { { { 28, 2.0f }, { 33, 2.0f }, { 26, -2.0f }, { 31, -2.0f } }, "A1  E1", "D1  G1", "-" },
    };
    for (const auto& c : cases)
    {
        // The limits are those of the bar colours: above 1 is loud, below -1 weak, and exactly 1
        // or -1 still balanced. Weak and balanced list from the lowest value up, loud from the
        // highest down, at most three each. In the second case the balanced values -1.0, 0.0 and
        // 0.2 give F2, D1 and B2, and E2 with 1.0 is left out as the fourth. An empty list becomes
        // a dash.
        const auto lists = tonvelui::summaryLists (c.summary);
        EXPECT_EQ (lists.loud, c.loud);
        EXPECT_EQ (lists.weak, c.weak);
        EXPECT_EQ (lists.balanced, c.balanced);
    }
}
} // namespace
