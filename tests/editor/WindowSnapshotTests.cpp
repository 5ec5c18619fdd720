// The whole window, pixel by pixel, against pictures of the same scene kept in
// the repository, at the default size, the design size and the largest size.
// Caching and repaint shortcuts must not change what the user sees.
//
// To renew the pictures after an intended change of the look, run this test
// with TONVEL_WRITE_REFERENCES=1 and look at every picture before committing.
#include "Pixels.h"
#include "WindowScene.h"

#include <gtest/gtest.h>

namespace
{
juce::File referenceFolder()
{
    // __FILE__ may be relative to the build folder the compiler and ctest run in.
    return juce::File::getCurrentWorkingDirectory().getChildFile (__FILE__).getSiblingFile ("reference");
}

juce::String nameFor (float scale) { return "window-x" + juce::String (scale, 1) + ".png"; }

TEST (WindowSnapshot, MatchesTheReferencePicturesAtEveryScale)
{
    const bool writing = juce::SystemStats::getEnvironmentVariable ("TONVEL_WRITE_REFERENCES", {}).isNotEmpty();
    scene::Window w;

    // Rendering rounds in premultiplied 8-bit steps, so a level or two may
    // differ anywhere. At 0.9 the display's origin falls between device pixels,
    // where the reference pictures had its cards resampled by a fraction of a
    // pixel; now they land on the pixel grid, so their one-pixel rims and the
    // rows of their gradients may differ by more, though never by much.
    const struct
    {
        float scale;
        int worst;           // largest channel difference allowed
        double beyondShare;  // share of pixels allowed to differ by more than 2
    } cases[] = { { 0.9f, 16, 0.02 }, { 1.0f, 2, 0.0 }, { 1.5f, 2, 0.0 } };

    for (const auto& [scale, allowedWorst, beyondShare] : cases)
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale);
        w.setScale (scale);
        const auto shot = w.snapshot();
        const auto reference = referenceFolder().getChildFile (nameFor (scale));
        if (writing)
        {
            ASSERT_TRUE (pixels::writePng (shot, reference));
            continue;
        }

        ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();
        const auto expected = juce::ImageFileFormat::loadFrom (reference);
        ASSERT_EQ (shot.getBounds(), expected.getBounds());

        // A picture of where and how much the two differ, for a person to look at.
        juce::Image diff (juce::Image::RGB, shot.getWidth(), shot.getHeight(), true);
        int worst = 0, differing = 0, beyondRounding = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const int d = pixels::distance (shot.getPixelAt (x, y), expected.getPixelAt (x, y));
                worst = std::max (worst, d);
                differing += d > 0;
                beyondRounding += d > 2;
                if (d > 0)
                    diff.setPixelAt (x, y, juce::Colour::greyLevel (std::min (1.0f, (float) d / 8.0f)));
            }
        pixels::writePng (shot, pixels::pictureFolder().getChildFile (nameFor (scale)));
        pixels::writePng (diff, pixels::pictureFolder().getChildFile ("diff-" + nameFor (scale)));

        const int total = shot.getWidth() * shot.getHeight();
        std::printf ("scale %.1f: worst %d, differing %d, beyond 2 levels %d of %d pixels\n", scale, worst, differing,
                     beyondRounding, total);
        EXPECT_LE (worst, allowedWorst);
        EXPECT_LE (beyondRounding, (int) (beyondShare * total));
        EXPECT_LT (differing, total / 10) << "differences everywhere: the scene itself has changed";
    }
    if (writing)
        GTEST_SKIP() << "wrote the reference pictures to " << referenceFolder().getFullPathName();
}
} // namespace
