// Renders the whole window with real analysis of a bass line, in every theme,
// for a person to look at, also with a pitch curve matched to a reference. Checks
// only what must hold in any theme.
#include "Pixels.h"
#include "ReferenceLines.h"
#include "engine/Control.h"
#include "ScopedHome.h"
#include "Signals.h"
#include "kit/Theme.h"
#include "editor/TonvelEditor.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace
{

// A window that heard a bass line of ten pitches, learning over the first two
// rounds as a user would with LEARN / STOP.
std::unique_ptr<TonvelEditor> analysedWindow (TonvelProcessor& proc)
{
    const double rate = 48000.0;
    proc.setRateAndBufferSizeDetails (rate, 512);
    proc.prepareToPlay (rate, 512);
    auto ed = std::make_unique<TonvelEditor> (proc);

    std::vector<testsig::BassNote> notes;
    const int pitches[] = { 28, 33, 35, 31, 40, 38, 33, 36, 28, 43 };
    const double levels[] = { -14.0, -22.0, -17.0, -25.0, -15.0, -20.0, -21.0, -12.0, -16.0, -24.0 };
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 10; ++i)
            notes.push_back ({ pitches[i], levels[i], 0.28, 0.07 });
    const auto line = testsig::bassLine (notes, rate);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    ed->content.learnButton.onClick();
    const size_t stopAt = line.size() - 80 * 512; // the message still shows at the end
    for (size_t pos = 0; pos + 512 <= line.size(); pos += 512)
    {
        if (pos <= stopAt && pos + 512 > stopAt)
            ed->content.learnButton.onClick();
        buffer.copyFrom (0, 0, line.data() + pos, 512);
        buffer.copyFrom (1, 0, line.data() + pos, 512);
        proc.processBlock (buffer, midi);
        ed->content.poll();
    }
    return ed;
}

// The window in every theme, written as window-NAMEtheme-N.png; the background follows
// the theme (the pixel left of the logo tile).
void writeEveryTheme (TonvelEditor& ed, const juce::String& name)
{
    const auto dir = pixels::pictureFolder();
    juce::Image first;
    for (int theme = 0; theme < ostrelui::numThemes; ++theme)
    {
        ed.content.onTheme (theme);
        const auto image = ed.createComponentSnapshot (ed.getLocalBounds(), true, 1.0f);
        const auto file = dir.getChildFile ("window-" + name + "theme-" + juce::String (theme) + ".png");
        ASSERT_TRUE (pixels::writePng (image, file));
        std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
        EXPECT_NE (image.getPixelAt (5, 300), first.isValid() ? first.getPixelAt (5, 300) : juce::Colour());
        if (! first.isValid())
            first = image;
    }
}

TEST (WindowPictures, EditorWithAnalysedBassLineInEveryTheme)
{
    const ScopedHome home;
    TonvelProcessor proc;
    auto ed = analysedWindow (proc);
    ASSERT_GE (ed->content.display.notes.size(), 8u);
    EXPECT_EQ (ed->content.status, "Target learned");
    EXPECT_EQ (tonvel::Control (proc).parameterState().getRawParameterValue ("auto")->load(), 0.0f);
    ed->content.display.hover = 5;
    writeEveryTheme (*ed, "");
    ed.reset();
}

// The same window after a reference was matched, pointing at a pitch of the curve.
TEST (WindowPictures, PitchCurveMatchedToAReferenceInEveryTheme)
{
    const ScopedHome home;
    TonvelProcessor proc;
    auto ed = analysedWindow (proc);
    auto& content = ed->content;
    content.referenceOpener = referencelines::openerOf (referencelines::referenceLine());
    content.startMatch (juce::File ("/references/reference.wav"), false);
    for (int i = 0; i < 20000 && content.matching(); ++i)
    {
        content.poll();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_FALSE (content.matching());
    EXPECT_EQ (content.status, "Matched 4 pitches of reference.wav");
    content.statusTicks = std::numeric_limits<int>::max(); // still showing in every theme

    auto& display = content.display;
    const auto pitch = display.lane().cell (33).getCentre();
    display.mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), pitch, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         &display, &display, juce::Time::getCurrentTime(), pitch, juce::Time::getCurrentTime(), 0, false });
    ASSERT_EQ (display.lanePitch(), 33);
    writeEveryTheme (*ed, "curve-");
    ed.reset();
}

// The same window switched to Live from the gear: the badge beside the title and
// the status line's word on what it costs.
TEST (WindowPictures, LiveInEveryTheme)
{
    const ScopedHome home;
    TonvelProcessor proc;
    auto ed = analysedWindow (proc);
    auto& content = ed->content;
    content.settingsResultHandler() (tonvelui::Content::liveItem);
    ASSERT_TRUE (content.liveBadge.isVisible());
    content.statusTicks = std::numeric_limits<int>::max(); // still showing in every theme
    writeEveryTheme (*ed, "live-");
    ed.reset();
}

} // namespace
