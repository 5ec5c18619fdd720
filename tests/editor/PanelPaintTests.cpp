// Panel painting, checked by comparing regions of headless renders.
#include "editor/Content.h"
#include "editor/Look.h"
#include "Pixels.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

namespace
{

// Renders at scale 1, so one image pixel is one panel unit and the rectangles below can be given
// in panel coordinates. The false argument leaves the image at the full size asked for instead of
// clipping it to the panel.
juce::Image render (tonvelui::Content& c, juce::Rectangle<int> area)
{
    return c.createComponentSnapshot (area, false, 1.0f);
}

using pixels::identical;

struct PaintFixture : ::testing::Test
{
    TonvelProcessor proc;
    tonvelui::Look look;
    tonvelui::Content c { proc };
    PaintFixture() { c.setLookAndFeel (&look); }
    // Detaches the look while both objects are alive, so the panel holds no pointer to it during
    // teardown. Members then go in reverse order: panel, look, processor.
    ~PaintFixture() override { c.setLookAndFeel (nullptr); }
};

const juce::Rectangle<int> headerLine { 300, 28, 316, 18 };
const juce::Rectangle<int> readout { 55, 722, 150, 16 };

TEST_F (PaintFixture, LearnLineReplacesTheStatusWhileLearning)
{
    // The fields are written directly and no poll() runs, so nothing from the processor can change
    // them between two renders.
    c.learning = true;
    c.status = "Target learned";
    const auto learningWithStatus = render (c, headerLine);
    c.status.clear();
    const auto learningAlone = render (c, headerLine);
    EXPECT_TRUE (identical (learningWithStatus, learningAlone));

    c.learning = false;
    const auto empty = render (c, headerLine);
    c.status = "Target learned";
    const auto showing = render (c, headerLine);
    EXPECT_FALSE (identical (empty, showing));
    EXPECT_FALSE (identical (showing, learningAlone));
}

TEST_F (PaintFixture, AutoReadoutOnlyWhileAutoIsOn)
{
    c.lastAuto = false;
    c.lastTarget = -18.0f;
    const auto off = render (c, readout);
    c.lastTarget = -30.0f;
    EXPECT_TRUE (identical (off, render (c, readout))) << "nothing is drawn while auto is off";
    c.lastAuto = true;
    // lastTarget is still -30 here, so the pair off/on differs in lastAuto alone.
    const auto on = render (c, readout);
    EXPECT_FALSE (identical (off, on));
    c.lastTarget = -18.0f;
    EXPECT_FALSE (identical (on, render (c, readout)));
}

TEST_F (PaintFixture, LongTextsStayInsideTheirRectangles)
{
    // Left and right of the status rectangle, on its rows.
    const juce::Rectangle<int> outside[] = { { 260, 28, 40, 18 }, { 616, 28, 8, 18 } };
    c.status.clear();
    std::vector<juce::Image> clean;
    for (auto r : outside)
        clean.push_back (render (c, r));
    c.status = juce::String::repeatedString ("A very long status message that would never fit ", 4);
    for (size_t i = 0; i < clean.size(); ++i)
        EXPECT_TRUE (identical (clean[i], render (c, outside[i])));
    // Guards the check above against passing because the text was not drawn at all: inside the
    // status rectangle the same text has to leave a mark.
    const auto withText = render (c, headerLine);
    c.status.clear();
    EXPECT_FALSE (identical (withText, render (c, headerLine)));
}

} // namespace
