// The picture: the plug-in's display and the timeline of every note, in the
// chosen theme, showing the example's loud and weak notes in their colours.

#include "AppHarness.h"
#include "editor/Colours.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>


using namespace apptest;

namespace
{

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countNear (const juce::Image& img, juce::Rectangle<int> area, juce::Colour c)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near (img.getPixelAt (x, y), c, 6) ? 1 : 0;
    return n;
}

} // namespace

TEST (RenderPicture, ShowsTheDisplayAndEveryNoteInTheChosenTheme)
{
    TempDir tmp;
    std::vector<juce::Colour> corners;
    for (int theme : { 0, 3 })
    {
        SCOPED_TRACE ("theme " + std::to_string (theme));
        const auto png = tmp.file ("theme" + juce::String (theme) + ".png");
        const auto run = runRender ({ exampleFile().getFullPathName(), tmp.file ("out.wav").getFullPathName(), "--force",
                                      "--png", png.getFullPathName(), "--theme", juce::String (theme), "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto img = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), 1100);
        EXPECT_GE (img.getHeight(), 72 + 518 + 300);

        // The display's chart card and the timeline below it both show loud
        // (orange) and weak (blue) notes: the example has both.
        const juce::Rectangle<int> chart (24, 72 + 160, 1052, 300);
        const juce::Rectangle<int> timeline (24, 72 + 518 + 16, 1052, img.getHeight() - (72 + 518 + 16));
        for (const auto& area : { chart, timeline })
        {
            EXPECT_GT (countNear (img, area, tonvelui::orange), 100);
            EXPECT_GT (countNear (img, area, tonvelui::blue), 100);
        }
        // The title is drawn in the theme's accent colour.
        EXPECT_GT (countNear (img, { 24, 14, 140, 30 }, ostrelui::makeTheme (theme).accent), 50);
        corners.push_back (img.getPixelAt (2, 2));
    }
    EXPECT_NE (corners[0], corners[1]) << "the background should follow the theme";
}
