// The standalone app's notice when no audio can come in: never in a host's
// window, and in the app the text that names what is wrong for each state.
#include "editor/Content.h"
#include "editor/StandaloneInput.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

namespace
{

// A processor made as the given wrapper makes it.
std::unique_ptr<TonvelProcessor> processorAs (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto proc = std::make_unique<TonvelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return proc;
}

juce::MouseEvent releaseAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, p, now, 1, false };
}

bool showing (const tonvelui::Content& c) { return c.inputNotice != nullptr && c.inputNotice->isVisible(); }

} // namespace

TEST (InputNotice, AWindowOutsideTheStandaloneAppNeverHasOne)
{
    // The host's formats, and a processor that calls itself standalone while no
    // standalone app holds it (as in this test program): the query finds no app.
    for (auto type : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_VST3,
                       juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto proc = processorAs (type);
        ASSERT_EQ (proc->wrapperType, type);
        EXPECT_FALSE (tonvelui::standaloneInputState (*proc).standalone) << type;

        tonvelui::Content c (*proc);
        const int children = c.getNumChildComponents();
        for (int i = 0; i < 3; ++i)
            c.poll();
        EXPECT_EQ (c.inputNotice, nullptr) << type;
        EXPECT_EQ (c.getNumChildComponents(), children) << type;
    }

    // Outside the app, a state that would be a problem there says nothing.
    EXPECT_TRUE (tonvelui::inputNoticeText ({ false, false, true }).isEmpty());
}

TEST (InputNotice, EachInputStateShowsItsTextAndAnOpenUnmutedInputHidesIt)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    tonvelui::InputState state;
    c.inputState = [&state] { return state; };

    const juce::String noDevice = "No audio input: open Options to choose an input device";
    const juce::String muted = "Audio input is muted: open Options and untick \"Mute audio input\"";
    struct Case { tonvelui::InputState state; juce::String text; };
    // In the order a new user meets them: no device and muted, a device chosen,
    // input unmuted, then the device lost, and the app's mute ticked again.
    const Case cases[] = {
        { { true, false, true }, noDevice },  { { true, true, true }, muted },
        { { true, true, false }, {} },        { { true, false, false }, noDevice },
        { { true, true, false }, {} },        { { true, true, true }, muted },
        { { false, true, true }, {} },
    };
    for (const auto& k : cases)
    {
        state = k.state;
        c.poll();
        const auto what = juce::String ("device ") + (k.state.deviceOpen ? "open" : "closed")
                          + (k.state.muted ? ", muted" : ", unmuted") + (k.state.standalone ? "" : ", in a host");
        ASSERT_NE (c.inputNotice, nullptr) << what;
        EXPECT_EQ (showing (c), k.text.isNotEmpty()) << what;
        if (k.text.isNotEmpty())
        {
            EXPECT_EQ (c.inputNotice->getText(), k.text) << what;
        }
    }
}

TEST (InputNotice, SitsInTheWaveformStripAndAClickOpensTheAudioSettings)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    c.inputState = [] { return tonvelui::InputState { true, false, true }; };
    int opened = 0;
    c.onAudioSettings = [&opened] { ++opened; };
    c.poll();
    ASSERT_TRUE (showing (c));

    // Over the display's top strip (the waveform, empty when nothing comes in),
    // clear of the chart's labels and every other control.
    const auto area = c.inputNotice->getBounds();
    const auto display = c.display.getBounds();
    EXPECT_TRUE (display.contains (area));
    EXPECT_LT (area.getBottom(), display.getY() + 140);
    for (auto* child : c.getChildren())
    {
        if (child != c.inputNotice.get() && child != &c.display)
        {
            EXPECT_FALSE (child->getBounds().intersects (area)) << child->getName();
        }
    }

    auto& notice = *c.inputNotice;
    notice.mouseUp (releaseAt (notice, notice.getLocalBounds().getCentre().toFloat()));
    EXPECT_EQ (opened, 1);
    // Pressed on the notice and released elsewhere: not a click.
    notice.mouseUp (releaseAt (notice, { -10.0f, -10.0f }));
    EXPECT_EQ (opened, 1);
}

TEST (InputNotice, TheGearMenuOffersTheAudioSettingsInTheAppOnly)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    int opened = 0;
    c.onAudioSettings = [&opened] { ++opened; };
    const auto offers = [&c] {
        const auto menu = c.settingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == tonvelui::Content::audioSettingsItem)
                return true;
        return false;
    };

    c.poll();
    EXPECT_FALSE (offers()) << "a window in a host";
    EXPECT_EQ (c.settingsButton.getTooltip(), "Settings: theme, Live, pitch offsets");
    for (const bool deviceOpen : { false, true })
    {
        c.inputState = [deviceOpen] { return tonvelui::InputState { true, deviceOpen, false }; };
        c.poll();
        EXPECT_TRUE (offers()) << "also when nothing is wrong: deviceOpen " << deviceOpen;
        EXPECT_EQ (c.settingsButton.getTooltip(), "Settings: theme, Live, pitch offsets, audio input and output");
    }

    auto handler = c.settingsResultHandler();
    handler (0); // dismissed
    handler (tonvelui::Content::firstThemeItem + 1);
    EXPECT_EQ (opened, 0);
    handler (tonvelui::Content::audioSettingsItem);
    EXPECT_EQ (opened, 1);
}
