/*
 * Draws cards and a glowing line into off-screen images and checks their pixels. The card is
 * compared with a step-by-step drawing of itself on an identical canvas, and then with colours
 * computed from the palette. The glow is compared with colours composited by hand. The card tests
 * assign a theme to ostrelui::pal() before they draw, because both the drawing and the expected
 * colours depend on it.
 */
#include "kit/Drawing.h"
#include "Pixels.h"
#include "ScopedPalette.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

namespace
{
class Drawing : public testing::Test
{
protected:
    static juce::Image canvas (float scale)
    {
        // The size is truncated to whole pixels, 540 by 300 at scale 1.5. The ground is opaque, so
        // the translucent shadow and rim blend with a known colour.
        juce::Image img (juce::Image::ARGB, (int) (360 * scale), (int) (200 * scale), true);
        juce::Graphics (img).fillAll (juce::Colour (0xff2a2030));
        return img;
    }

    ScopedPalette palette;
};

// The card drawn step by step, straight onto the target, at every paint.
void cardDrawnDirectly (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto& p = ostrelui::pal();
    juce::Path path;
    path.addRoundedRectangle (r, 12.0f);
    // The shadow goes down first so that the fill covers the part of it under the card; the thin
    // light rim comes last, on top of both.
    juce::DropShadow (juce::Colour (0x80000000), 12, { 0, 4 }).drawForPath (g, path);
    g.setGradientFill ({ p.panel.brighter (0.07f), 0.0f, r.getY(), p.panel.darker (0.18f), 0.0f, r.getBottom(), false });
    g.fillPath (path);
    g.setGradientFill ({ juce::Colour (0x24ffffff), 0.0f, r.getY(), juce::Colour (0x05ffffff), 0.0f, r.getBottom(), false });
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

TEST_F (Drawing, CardLooksTheSameAsDrawnDirectly)
{
    // The second shape starts at fractional coordinates, so its edges cut through pixels: x 30.5
    // lands on 45.75 at scale 1.5.
    const juce::Rectangle<float> shapes[] = { { 20, 20, 300, 120 }, { 30.5f, 25.25f, 200, 80 }, { 40, 30, 100, 30 } };
    for (int theme : { 0, 3 })
        for (float scale : { 1.0f, 1.5f, 2.0f })
            for (const auto& r : shapes)
            {
                SCOPED_TRACE (testing::Message() << "theme " << theme << " scale " << scale << " at " << r.toString());
                ostrelui::pal() = ostrelui::makeTheme (theme);
                // Three separate calls give three separate sets of pixels. The comparison reads
                // the second card drawn, in cached; scratch just takes the first one.
                auto scratch = canvas (scale), cached = canvas (scale), direct = canvas (scale);
                for (auto* img : { &scratch, &cached }) // drawn twice: nothing of the first may show in the second
                {
                    juce::Graphics g (*img);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    ostrelui::card (g, r);
                }
                {
                    juce::Graphics g (direct);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    cardDrawnDirectly (g, r);
                }

                int worst = 0, differing = 0;
                for (int y = 0; y < cached.getHeight(); ++y)
                    for (int x = 0; x < cached.getWidth(); ++x)
                    {
                        const int d = pixels::distance (cached.getPixelAt (x, y), direct.getPixelAt (x, y));
                        worst = std::max (worst, d);
                        differing += d > 0;
                    }
                // Two limits work together: no pixel may be far off, and few may be off at all.
                // For the 300 by 120 card at scale 1 fewer than 1680 of the 72000 pixels may
                // differ.
                EXPECT_LE (worst, 2);
                // Only the antialiased rim, about two device pixels along the outline, may round differently.
                EXPECT_LT ((float) differing, 2.0f * 2.0f * (r.getWidth() + r.getHeight()) * scale);
            }
}

TEST_F (Drawing, CardFollowsThePalette)
{
    for (int theme = 0; theme < ostrelui::numThemes; ++theme)
    {
        SCOPED_TRACE (theme);
        ostrelui::pal() = ostrelui::makeTheme (theme);
        const auto& p = ostrelui::pal();
        auto img = canvas (1.0f);
        juce::Graphics g (img);
        ostrelui::card (g, { 20, 20, 300, 100 });

        // Vertical gradient from panel.brighter(0.07) at y 20 to panel.darker(0.18) at y 120.
        const auto top = p.panel.brighter (0.07f), bottom = p.panel.darker (0.18f);
        // The column x 170 is the middle of the card, and the rows stay 5 pixels or more inside
        // its top and bottom edges, clear of the rim. Half a pixel is added to sample at the
        // pixel's centre: row 70 gives (70.5 - 20) / 100 = 0.505 of the way down.
        for (int y : { 25, 70, 115 })
            EXPECT_TRUE (pixels::near (img.getPixelAt (170, y), top.interpolatedWith (bottom, ((float) y + 0.5f - 20.0f) / 100.0f), 2)) << y;
        // The shadow darkens the ground below the card more than above it.
        EXPECT_LT (img.getPixelAt (170, 124).getBrightness(), img.getPixelAt (170, 16).getBrightness());
    }
}

TEST_F (Drawing, GlowIsThreeStrokesOfFallingStrength)
{
    const auto ground = juce::Colour (0xff101418);
    const auto k = juce::Colour (0xffff7a1a);
    juce::Image img (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (img);
    g.fillAll (ground);
    juce::Path line;
    line.startNewSubPath (20.0f, 50.0f);
    line.lineTo (80.0f, 50.0f);
    ostrelui::glow (g, line, k, 4.0f); // strokes 11, 7 and 4 wide about y 50

    const auto outer = pixels::over (ground, k.withAlpha ((juce::uint8) 18)); // 255 × 0.07
    const auto middle = pixels::over (outer, k.withAlpha ((juce::uint8) 41)); // 255 × 0.16
    const struct
    {
        // The strokes cover y 44.5 to 55.5, 46.5 to 53.5 and 48 to 52. Rows 44, 46, 53 and 55 are
        // left out because a stroke's edge runs through them and would give a blend.
        int y;
        juce::Colour expected;
    } rows[] = { { 43, ground }, { 45, outer }, { 47, middle }, { 48, k }, { 51, k }, { 52, middle }, { 54, outer }, { 56, ground } };
    for (const auto& r : rows)
        EXPECT_TRUE (pixels::near (img.getPixelAt (50, r.y), r.expected, 2)) << r.y;

    // Round ends: the halo reaches 5.5 px past the line's end on its axis only.
    EXPECT_TRUE (pixels::near (img.getPixelAt (84, 50), outer, 2));
    // This pixel's centre is about 6.4 px from the line's end, outside the round cap of radius
    // 5.5. A square cap would have coloured it.
    EXPECT_TRUE (pixels::near (img.getPixelAt (84, 45), ground, 2));
}
} // namespace
