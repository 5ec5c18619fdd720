// Panel painting, checked by comparing regions of headless renders.
#include "Content.h"
#include "Look.h"
#include "TonvelProcessor.h"

#include <gtest/gtest.h>

namespace
{

juce::Image render (tonvelui::Content& c, juce::Rectangle<int> area)
{
    return c.createComponentSnapshot (area, false, 1.0f);
}

bool same (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

struct PaintFixture : ::testing::Test
{
    TonvelProcessor proc;
    tonvelui::Look look;
    tonvelui::Content c { proc };
    PaintFixture() { c.setLookAndFeel (&look); }
    ~PaintFixture() override { c.setLookAndFeel (nullptr); }
};

const juce::Rectangle<int> headerLine { 340, 28, 320, 18 };
const juce::Rectangle<int> readout { 55, 722, 150, 16 };

TEST_F (PaintFixture, LearnLineReplacesTheStatusWhileLearning)
{
    c.learning = true;
    c.status = "Target learned";
    const auto learningWithStatus = render (c, headerLine);
    c.status.clear();
    const auto learningAlone = render (c, headerLine);
    EXPECT_TRUE (same (learningWithStatus, learningAlone));

    c.learning = false;
    const auto empty = render (c, headerLine);
    c.status = "Target learned";
    const auto showing = render (c, headerLine);
    EXPECT_FALSE (same (empty, showing));
    EXPECT_FALSE (same (showing, learningAlone));
}

TEST_F (PaintFixture, AutoReadoutOnlyWhileAutoIsOn)
{
    c.lastAuto = false;
    c.lastTarget = -18.0f;
    const auto off = render (c, readout);
    c.lastTarget = -30.0f;
    EXPECT_TRUE (same (off, render (c, readout))) << "nothing is drawn while auto is off";
    c.lastAuto = true;
    const auto on = render (c, readout);
    EXPECT_FALSE (same (off, on));
    c.lastTarget = -18.0f;
    EXPECT_FALSE (same (on, render (c, readout)));
}

TEST_F (PaintFixture, LongTextsStayInsideTheirRectangles)
{
    // Left and right of the status rectangle, on its rows.
    const juce::Rectangle<int> outside[] = { { 300, 28, 40, 18 }, { 660, 28, 36, 18 } };
    c.status.clear();
    std::vector<juce::Image> clean;
    for (auto r : outside)
        clean.push_back (render (c, r));
    c.status = juce::String::repeatedString ("A very long status message that would never fit ", 4);
    for (size_t i = 0; i < clean.size(); ++i)
        EXPECT_TRUE (same (clean[i], render (c, outside[i])));
    const auto withText = render (c, headerLine);
    c.status.clear();
    EXPECT_FALSE (same (withText, render (c, headerLine)));
}

} // namespace
