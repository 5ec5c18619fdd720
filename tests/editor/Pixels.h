// Helpers for checking rendered pixels against colours composited the way the
// renderer does it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pixels
{
// `c` drawn over `under` (both unpremultiplied, `under` opaque).
inline juce::Colour over (juce::Colour under, juce::Colour c)
{
    return under.overlaidWith (c);
}

inline int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

// Rendering rounds in premultiplied 8-bit steps, so allow a few levels.
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (distance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (true) << " vs expected "
                                         << expected.toDisplayString (true);
}

// Every pixel the same, to the bit.
inline bool identical (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The component's own paint() into an image of its size, on a transparent ground.
inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}
// Pictures for a person to look at land under the build folder ($TONVEL_PICTURES
// when set), never in the folder the tests run from.
inline juce::File pictureFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("TONVEL_PICTURES", {});
    auto dir = juce::File (env.isNotEmpty() ? env : juce::String (TONVEL_PICTURES_DIR));
    dir.createDirectory();
    return dir;
}

inline bool writePng (const juce::Image& img, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (img, out);
}

} // namespace pixels
