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

// The component's own paint() into an image of its size, on a transparent ground.
inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}
} // namespace pixels
