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

juce::File pictureFolder()
{
    auto dir = juce::File::getCurrentWorkingDirectory().getChildFile ("pictures");
    dir.createDirectory();
    return dir;
}

bool writePng (const juce::Image& img, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (img, out);
}

juce::String nameFor (float scale) { return "window-x" + juce::String (scale, 1) + ".png"; }

TEST (WindowSnapshot, MatchesTheReferencePicturesAtEveryScale)
{
    const bool writing = juce::SystemStats::getEnvironmentVariable ("TONVEL_WRITE_REFERENCES", {}).isNotEmpty();
    scene::Window w;

    for (float scale : { 0.9f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale);
        w.setScale (scale);
        const auto shot = w.snapshot();
        const auto reference = referenceFolder().getChildFile (nameFor (scale));
        if (writing)
        {
            ASSERT_TRUE (writePng (shot, reference));
            continue;
        }

        ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();
        const auto expected = juce::ImageFileFormat::loadFrom (reference);
        ASSERT_EQ (shot.getBounds(), expected.getBounds());

        // A picture of where and how much the two differ, for a person to look at.
        juce::Image diff (juce::Image::RGB, shot.getWidth(), shot.getHeight(), true);
        int worst = 0, differing = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const int d = pixels::distance (shot.getPixelAt (x, y), expected.getPixelAt (x, y));
                worst = std::max (worst, d);
                differing += d > 0;
                if (d > 0)
                    diff.setPixelAt (x, y, juce::Colour::greyLevel (std::min (1.0f, (float) d / 8.0f)));
            }
        writePng (shot, pictureFolder().getChildFile (nameFor (scale)));
        writePng (diff, pictureFolder().getChildFile ("diff-" + nameFor (scale)));

        EXPECT_LE (worst, 2);
        EXPECT_LE (differing, shot.getWidth() * shot.getHeight() / 100);
    }
    if (writing)
        GTEST_SKIP() << "wrote the reference pictures to " << referenceFolder().getFullPathName();
}
} // namespace
