/*
 * Checks the look's colour table, its rotary knob and its button pills against the palette. The
 * drawing methods are called directly on images, with no window, and single pixels are compared
 * with colours worked out from ostrelui::pal(). Themes are chosen by assigning to pal(); the
 * colour table follows when a look is constructed or refreshed, so the order of assignment and
 * refresh matters in the colour tests.
 */
#include "editor/Look.h"
#include "Pixels.h"
#include "ScopedPalette.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ostrelui::Theme;

// Being in the base class, the palette member is constructed before anything a derived fixture
// adds and destroyed after it, so it encloses the assignments to pal() in their constructors as
// well.
class WithPalette : public testing::Test
{
protected:
    ScopedPalette palette;
};

using LookColours = WithPalette;

TEST_F (LookColours, RefreshCopiesThePaletteIntoTheColourTable)
{
    // One look serves all the themes, so the new colours can reach its table through refresh()
    // alone.
    tonvelui::Look look;
    for (int t = 0; t < ostrelui::numThemes; ++t)
    {
        SCOPED_TRACE (t);
        ostrelui::pal() = ostrelui::makeTheme (t);
        const auto& p = ostrelui::pal();
        look.refresh();

        // The alpha values are cast because withAlpha() takes either a byte or a float, and a
        // plain int would be ambiguous. As a byte, 0x66 is 102 of 255, or 40 percent.
        const struct
        {
            int id;
            juce::Colour colour;
        } table[] = {
            { 0x1001400, p.text },   { 0x1001700, juce::Colours::transparentBlack },
            { 0x1001500, p.well },   { 0x1001600, p.accent.withAlpha ((juce::uint8) 0x66) },
            { 0x1000b00, p.panel },  { 0x1000c00, juce::Colour (0x21ffffffu) },
            { 0x1000a00, p.text },   { 0x1000e00, p.accent },
            { 0x1000700, p.panel },  { 0x1000600, p.text },
            { 0x1000601, p.accent }, { 0x1000900, p.accent },
            { 0x1000800, p.well },   { 0x1001b00, p.well },
            { 0x1001c00, p.text },   { 0x1001c10, p.accent.withAlpha ((juce::uint8) 0x99) },
            { 0x1001800, p.panel },  { 0x1001810, p.text },
            { 0x1000281, p.textDim },
        };
        for (const auto& row : table)
        {
            // Stops at an id that was never set, since findColour() would answer with a fallback
            // colour and hide the cause.
            ASSERT_TRUE (look.isColourSpecified (row.id)) << std::hex << row.id;
            EXPECT_EQ (look.findColour (row.id).getARGB(), row.colour.getARGB()) << std::hex << row.id;
        }
    }
}

TEST_F (LookColours, ConstructionTakesTheCurrentPalette)
{
    // Has to come before the look is constructed: no refresh() follows, so the constructor alone
    // must pick up theme 3.
    ostrelui::pal() = ostrelui::makeTheme (3);
    tonvelui::Look look;
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), ostrelui::makeTheme (3).accent);
}

// Knob ticks, checked on a render magnified 8 times so that a tick's outer
// end covers whole pixels.
class Knob : public WithPalette
{
protected:
    static constexpr float zoom = 8.0f;
    // The radius is (100 - 6) / 2 = 47 units and the centre lies at 50, 50. With the zoom the
    // image is 800 by 800 pixels.
    static constexpr int size = 100; // R = 47

    Knob()
    {
        // The members, look among them, are constructed before this line runs. The expected
        // colours are read from pal() later and so belong to theme 3.
        ostrelui::pal() = ostrelui::makeTheme (3); // teal accent against grey textDim
        slider.setRange (0.0, 1.0);
    }

    juce::Image draw (float pos)
    {
        juce::Image img (juce::Image::ARGB, (int) (size * zoom), (int) (size * zoom), true);
        juce::Graphics g (img);
        g.fillAll (ground);
        g.addTransform (juce::AffineTransform::scale (zoom));
        const auto r = slider.getRotaryParameters();
        // The position goes straight to the look as a proportion from 0 to 1; the slider's own
        // value is not moved. The slider supplies the start and end angles.
        look.drawRotarySlider (g, 0, 0, size, size, pos, r.startAngleRadians, r.endAngleRadians, slider);
        return img;
    }

    // Lit ticks counted from the first. The body's drop shadow, drawn after
    // the ticks, darkens the lower ones a little, so each tick is classed by
    // the nearer of the two colours, within a margin.
    int litTicks (const juce::Image& img)
    {
        const auto& p = ostrelui::pal();
        // Both tick colours are translucent, so they are composited over the ground before
        // comparing. An alpha of 217 is about 85 percent.
        const auto lit = pixels::over (ground, p.accent.withAlpha ((juce::uint8) 217));
        const auto unlit = pixels::over (ground, p.textDim.withAlpha ((juce::uint8) 0x47));
        const auto r = slider.getRotaryParameters();
        const float radius = (size - 6) / 2.0f;
        const float c = 3.0f + radius;

        int count = 0;
        // There are 21 ticks, one at each end of the 20 equal steps.
        for (int i = 0; i <= 20; ++i)
        {
            const float t = r.startAngleRadians + (float) i * (r.endAngleRadians - r.startAngleRadians) / 20.0f;
            const float at = radius - 0.6f; // inside the tick, clear of the value arc's halo
            // Rotary angles run clockwise from the top while y grows downwards, hence sine for x
            // and minus cosine for y. An angle of 0 samples the unit point 50, 3.6, which is pixel
            // 400, 28.
            const auto px = img.getPixelAt ((int) ((c + at * std::sin (t)) * zoom), (int) ((c - at * std::cos (t)) * zoom));
            const bool isLit = pixels::distance (px, lit) < pixels::distance (px, unlit);
            EXPECT_LE (pixels::distance (px, isLit ? lit : unlit), 12) << "tick " << i << ": " << px.toDisplayString (true);
            count += isLit ? 1 : 0;
            if (isLit)
            {
                // The lit ticks must form one run from tick 0. If ticks 0 to 2 were lit, 3 dark
                // and 4 lit, the count would be 4 here instead of 5.
                EXPECT_EQ (count, i + 1) << "tick " << i << " lit after an unlit one";
            }
        }
        return count;
    }

    const juce::Colour ground { 0xff101010 };
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    tonvelui::Look look;
};

TEST_F (Knob, LightsTicksUpToThePointer)
{
    const float span = slider.getRotaryParameters().endAngleRadians - slider.getRotaryParameters().startAngleRadians;
    const float tick = span / 20.0f;
    // A step is 0.05 of the travel. The first tick is lit even at 0, so 0.5 reaches tick 10 and
    // lights 11, while 0.04 stops short of tick 1. The last two rows stand on either side of the
    // tolerance, given in radians and divided by the span to make a position.
    const struct
    {
        float pos;
        int lit;
    } cases[] = {
        { 0.0f, 1 },
        { 1.0f, 21 },
        { 0.5f, 11 },
        { 0.04f, 1 },
        { 0.05f, 2 },
        { (5.0f * tick - 0.009f) / span, 6 }, // within 0.01 rad of tick 5
        { (5.0f * tick - 0.02f) / span, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pos);
        EXPECT_EQ (litTicks (draw (c.pos)), c.lit);
    }
}

TEST_F (Knob, ZeroPositionDrawsNoValueArc)
{
    const auto r = slider.getRotaryParameters();
    // The middle of the value track lies 6.5 units inside the ticks' radius, at 40.5.
    const float radius = (size - 6) / 2.0f - 6.5f;
    const float c = 3.0f + (size - 6) / 2.0f;
    const auto onArc = [&] (const juce::Image& img, float t) {
        return img.getPixelAt ((int) ((c + radius * std::sin (t)) * zoom), (int) ((c - radius * std::cos (t)) * zoom));
    };
    const float mid = (r.startAngleRadians + r.endAngleRadians) / 2.0f;

    // At 0 the track shows bare `well` (near the start under a trace of the
    // body's shadow); at 1 the accent arc covers it.
    EXPECT_TRUE (pixels::near (onArc (draw (0.0f), mid), ostrelui::pal().well));
    // At this radius 0.05 radians are about 2 units, or 16 pixels, from the start of the track.
    // The wider tolerance leaves room for the shadow.
    EXPECT_TRUE (pixels::near (onArc (draw (0.0f), r.startAngleRadians + 0.05f), ostrelui::pal().well, 8));
    EXPECT_TRUE (pixels::near (onArc (draw (1.0f), mid), ostrelui::pal().accent));
}

class Buttons : public WithPalette
{
protected:
    Buttons()
    {
        button.setBounds (0, 0, 120, 30);
        button.setButtonText ("AUTO");
    }

    // The pill drawn by the look, inside a margin that leaves room for the glow.
    juce::Image draw (bool on, bool highlighted, bool down, juce::Colour background, float zoom = 1.0f)
    {
        // The look reads the toggle state from the button itself, while highlighted and down are
        // passed as arguments.
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image img (juce::Image::ARGB, (int) (140 * zoom), (int) (50 * zoom), true);
        juce::Graphics g (img);
        // The shift is applied after the scaling, so it is multiplied by the zoom too: at zoom 4
        // the button's corner lands on pixel 40, 40.
        g.addTransform (juce::AffineTransform::scale (zoom).translated (10.0f * zoom, 10.0f * zoom));
        // The background goes first, or the pill would cover the text.
        look.drawButtonBackground (g, button, background, highlighted, down);
        look.drawButtonText (g, button, highlighted, down);
        return img;
    }

    tonvelui::Look look;
    juce::TextButton button;
};

// The pill's vertical gradient at row y of the button (y = 0 is its top edge).
juce::Colour pillAt (juce::Colour top, juce::Colour bottom, float y)
{
    // The pill is inset by 1 pixel in the 30 pixel button, so its gradient spans 28. Row 8 gives
    // 7.5 / 28, about 0.27, and row 22 gives about 0.77.
    return top.interpolatedWith (bottom, (y + 0.5f - 1.0f) / 28.0f);
}

TEST_F (Buttons, ToggleStatePicksThePill)
{
    for (int t = 0; t < ostrelui::numThemes; ++t)
    {
        SCOPED_TRACE (t);
        ostrelui::pal() = ostrelui::makeTheme (t);
        const auto& p = ostrelui::pal();

        // Left end of the pill, clear of the text.
        const auto on = draw (true, false, false, juce::Colours::red);
        // The first 10 in each coordinate is the margin and the second number is the place within
        // the button. Red is passed as the background and must not show.
        EXPECT_TRUE (pixels::near (on.getPixelAt (10 + 10, 10 + 8), pillAt (p.accent.brighter (0.12f), p.accent.darker (0.18f), 8.0f), 4));
        EXPECT_TRUE (pixels::near (on.getPixelAt (10 + 10, 10 + 22), pillAt (p.accent.brighter (0.12f), p.accent.darker (0.18f), 22.0f), 4));

        const auto off = draw (false, false, false, juce::Colours::red);
        EXPECT_TRUE (pixels::near (off.getPixelAt (10 + 10, 10 + 8), pillAt (p.raised.brighter (0.1f), p.raised.darker (0.22f), 8.0f), 4));

        const auto hot = draw (false, true, true, juce::Colours::red);
        // The highlight is applied before the press, and the pill's own gradient is then built
        // from the result.
        const auto base = p.raised.brighter (0.12f).darker (0.2f);
        EXPECT_TRUE (pixels::near (hot.getPixelAt (10 + 10, 10 + 15), pillAt (base.brighter (0.1f), base.darker (0.22f), 15.0f), 4));

        // Only the lit pill glows: its halo shows just outside the pill.
        EXPECT_GT (on.getPixelAt (10 + 60, 10 - 2).getAlpha(), 0);
        // The image starts out transparent, so an alpha of 0 means that nothing was drawn there.
        EXPECT_EQ (off.getPixelAt (10 + 60, 10 - 2).getAlpha(), 0);
    }
}

TEST_F (Buttons, TextIsWellOnTheLitPillAndTextOnTheOther)
{
    ostrelui::pal() = ostrelui::makeTheme (0);
    const auto& p = ostrelui::pal();

    // Magnified, a glyph's stem covers whole pixels of the text colour; the
    // pixel most unlike the pill in the middle of the button is text.
    const auto inkOf = [] (const juce::Image& img, juce::Colour pill) {
        // Starting from the pill's colour, the search keeps whichever pixel lies farthest from it.
        // The region covers x 35 to 85 and y 8 to 22 of the button, away from the pill's rim and
        // halo, which could otherwise win.
        juce::Colour ink = pill;
        for (int y = 4 * 18; y < 4 * 32; ++y)
            for (int x = 4 * 45; x < 4 * 95; ++x)
                if (pixels::distance (img.getPixelAt (x, y), pill) > pixels::distance (ink, pill))
                    ink = img.getPixelAt (x, y);
        return ink;
    };

    const auto on = draw (true, false, false, juce::Colours::black, 4.0f);
    EXPECT_TRUE (pixels::near (inkOf (on, p.accent), p.well, 6));

    const auto off = draw (false, false, false, juce::Colours::black, 4.0f);
    EXPECT_TRUE (pixels::near (inkOf (off, p.raised), p.text, 6));
}

TEST_F (Buttons, BackgroundColourArgumentChangesNothing)
{
    for (int state = 0; state < 8; ++state)
    {
        // The three bits of the counter run through all eight combinations; 5, for example, is on
        // and pressed but not highlighted.
        const bool on = state & 1, highlighted = state & 2, down = state & 4;
        SCOPED_TRACE (state);
        const auto a = draw (on, highlighted, down, juce::Colours::red);
        // The second colour is fully transparent, so if the look used it in any state, the two
        // pills would differ plainly. The comparison is exact, with no tolerance.
        const auto b = draw (on, highlighted, down, juce::Colour (0x00123456));
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
        EXPECT_EQ (differing, 0);
    }
}
} // namespace
