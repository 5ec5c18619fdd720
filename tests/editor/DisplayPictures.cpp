// Renders the display as a user sees it, in every theme, for looking at.
// The pictures land in $TONVEL_PICTURES, or under the build folder.
#include "DisplayFrames.h"
#include "Pixels.h"
#include "ScopedPalette.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// The display over the panel's background, where the panel places it.
juce::Image onPanel (tonvelui::Display& d, float scale)
{
    // The canvas measures 1100 by 614 units, multiplied by the scale and rounded to whole pixels:
    // 1650 by 921 at 1.5. The transform is set before any drawing, so the coordinates below stay
    // in units at either scale.
    const auto& p = ostrelui::pal();
    juce::Image img (juce::Image::ARGB, juce::roundToInt (1100 * scale), juce::roundToInt (614 * scale), true);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    // The gradient runs on to y 760 although the picture ends at 614, so the bottom edge gets
    // about 81 percent of the way to the darker colour.
    g.setGradientFill (juce::ColourGradient (p.background.brighter (0.05f), 0, 0, p.background.darker (0.4f), 0, 760, false));
    g.fillAll();
    // From here a display of 1052 by 518 leaves 24 units free at the right and at the bottom.
    g.setOrigin (24, 72);
    d.paintEntireComponent (g, true);
    return img;
}

TEST (DisplayPictures, EveryThemeAndState)
{
    const ScopedPalette palette;
    const auto dir = pixels::pictureFolder();

    tonvelui::Display empty, full, before;
    for (auto* d : { &empty, &full, &before })
        d->setBounds (0, 0, 1052, 518);
    frames::bassLine (full);
    frames::bassLine (before);
    full.hover = 3;
    before.listenBefore = true;
    before.hover = 7;

    int written = 0;
    for (int t = 0; t < ostrelui::numThemes; ++t)
    {
        // onPanel reads pal() at each call, so the theme has to be in place before the three
        // pictures are drawn.
        ostrelui::pal() = ostrelui::makeTheme (t);
        const auto name = [t] (const char* state) { return juce::String ("display-theme") + juce::String (t) + "-" + state + ".png"; };
        written += pixels::writePng (onPanel (empty, 1.0f), dir.getChildFile (name ("empty")));
        written += pixels::writePng (onPanel (full, 1.0f), dir.getChildFile (name ("full-hover")));
        written += pixels::writePng (onPanel (before, 1.0f), dir.getChildFile (name ("listen-before")));
    }
    ostrelui::pal() = ostrelui::makeTheme (0);
    written += pixels::writePng (onPanel (full, 1.5f), dir.getChildFile ("display-theme0-full-hover-x1.5.png"));

    // Three states in four themes plus the enlarged picture make 13; another theme or state
    // changes this number.
    EXPECT_EQ (written, 13);
    std::cout << "[ pictures ] " << dir.getFullPathName() << std::endl;
    RecordProperty ("pictures", dir.getFullPathName().toStdString());
}
} // namespace
