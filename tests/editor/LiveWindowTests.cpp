// Live in the window: the gear's switch, what the host is told, the header's badge
// with the latency and the status line's word on what Live costs, and a restore
// that switches it behind the window's back.
#include "GearMenu.h"
#include "HostNotices.h"
#include "Pixels.h"
#include "ScopedHome.h"
#include "editor/Content.h"
#include "editor/Font.h"
#include "editor/Look.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Builds the menu anew at each call, so the tick reflects the present state. A missing item would
// also come back as not ticked, which is why its presence is checked separately.
bool liveTicked (const tonvelui::Content& c)
{
    const auto item = gearmenu::itemOf (c.settingsMenu(), tonvelui::Content::liveItem);
    EXPECT_TRUE (item.present && item.enabled) << "the gear offers Live";
    return item.ticked;
}

// Without the ellipsis the header line puts on anything longer.
bool fitsTheHeaderLine (const juce::String& text)
{
    return tonvelui::font (12.0f, false).getStringWidthFloat (text) <= tonvelui::headerLineArea.getWidth();
}

// The state comes from a separate processor, so the one under test hears nothing of the change
// until the state is restored into it.
juce::MemoryBlock stateOf (bool live)
{
    return gearmenu::stateAfter ([live] (tonvel::Control& c) { c.setLive (live); });
}

TEST (LiveWindow, TheGearSwitchesLiveAndTheWindowSaysWhatItCosts)
{
    const ScopedHome home;
    const auto badge = juce::String::fromUTF8 ("LIVE \xc2\xb7 0 ms");
    const struct
    {
        double rate; // 0: not prepared yet
        // Without a sample rate there is no latency in milliseconds to name, so the message leaves
        // that part out.
        juce::String offStatus;
    } cases[] = { { 44100.0, "Live off: 80 ms latency, attacks balanced again" },
                  { 48000.0, "Live off: 80 ms latency, attacks balanced again" },
                  { 96000.0, "Live off: 80 ms latency, attacks balanced again" },
                  { 0.0, "Live off: attacks balanced again" } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.rate);
        TonvelProcessor proc;
        if (k.rate > 0.0)
        {
            // prepareToPlay does not itself store the rate that getSampleRate() returns; this call
            // does, so it comes first, as in a host.
            proc.setRateAndBufferSizeDetails (k.rate, 512);
            proc.prepareToPlay (k.rate, 512);
        }
        const int lookAhead = proc.getLatencySamples();
        // If the look-ahead were already 0, switching Live on would change nothing and the latency
        // checks below would prove nothing.
        ASSERT_GT (lookAhead, 0);
        HostNotices host;
        // Added after the preparation, so the counts start with what the window causes.
        proc.addListener (&host);
        {
            tonvelui::Content c (proc);
            // A second Control on the same processor shows what the switch did to the engine,
            // independently of what the window displays.
            tonvel::Control control (proc);
            EXPECT_FALSE (liveTicked (c));
            EXPECT_FALSE (c.liveBadge.isVisible());
            EXPECT_TRUE (c.settingsButton.getTooltip().contains ("Live"));

            // Calls the handler with the item's id as if the menu had been answered. There is no
            // poll() afterwards, so the badge and the status must be updated by the handler
            // itself.
            c.settingsResultHandler() (tonvelui::Content::liveItem);
            EXPECT_TRUE (control.live());
            EXPECT_EQ (proc.getLatencySamples(), 0);
            EXPECT_EQ (host.latency, 1);
            EXPECT_EQ (host.state, 1);
            EXPECT_TRUE (liveTicked (c));
            EXPECT_TRUE (c.liveBadge.isVisible()) << "shown at once";
            EXPECT_EQ (c.liveBadge.getText(), badge);
            EXPECT_EQ (c.status, "Live: 0 ms latency, attacks pass as played");
            EXPECT_TRUE (fitsTheHeaderLine (c.status));

            c.settingsResultHandler() (tonvelui::Content::liveItem);
            EXPECT_FALSE (control.live());
            EXPECT_EQ (proc.getLatencySamples(), lookAhead);
            // The counts run on from the first switch: one more notice of each kind makes 2.
            EXPECT_EQ (host.latency, 2);
            EXPECT_EQ (host.state, 2);
            EXPECT_FALSE (liveTicked (c));
            EXPECT_FALSE (c.liveBadge.isVisible());
            EXPECT_EQ (c.status, k.offStatus);
            EXPECT_TRUE (fitsTheHeaderLine (c.status));
        }
        // The host is declared after the processor and so is destroyed first; the processor must
        // not keep a pointer to it.
        proc.removeListener (&host);
    }
}

TEST (LiveWindow, ARestoreSwitchesTheBadgeAndItsTipSaysWhatIsGivenUp)
{
    const ScopedHome home;
    TonvelProcessor proc;
    proc.setRateAndBufferSizeDetails (48000.0, 512);
    proc.prepareToPlay (48000.0, 512);
    tonvelui::Content c (proc);

    const auto tip = c.liveBadge.getTooltip();
    for (const auto* words : { "no latency", "attack", "not for mixing", "gear" })
        EXPECT_TRUE (tip.contains (words)) << words;

    // Live starts off, so the three restores switch it on, off and on again, covering both
    // directions.
    for (const bool live : { true, false, true })
    {
        const auto state = stateOf (live);
        proc.setStateInformation (state.getData(), (int) state.getSize());
        // 80 ms at 48000 Hz are 3840 samples. The processor has the new latency straight after the
        // restore; the window is checked after its next poll().
        EXPECT_EQ (proc.getLatencySamples(), live ? 0 : 3840);
        c.poll();
        EXPECT_EQ (c.liveBadge.isVisible(), live);
        EXPECT_EQ (liveTicked (c), live);
        EXPECT_TRUE (c.status.isEmpty()) << "a restore is the host's doing: nothing to say";
    }
    EXPECT_EQ (c.liveBadge.getText(), juce::String::fromUTF8 ("LIVE \xc2\xb7 0 ms"));
}

// The badge sits in the header beside the title, in every theme, and leaves no
// trace when Live goes off.
TEST (LiveWindow, TheBadgeShowsInTheHeaderAndLeavesNoTrace)
{
    const ScopedHome home;
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    tonvelui::Look look;
    c.setLookAndFeel (&look);
    // The block starts at 0, 0, so a pixel in the snapshots has the same coordinates as in the
    // window, and the badge's bounds can be used on them directly.
    const juce::Rectangle<int> titleBlock (0, 0, 296, 60);
    EXPECT_TRUE (titleBlock.contains (c.liveBadge.getBounds()));
    EXPECT_FALSE (c.liveBadge.getBounds().intersects (tonvelui::headerArea)) << "clear of the status line";

    const auto off = c.createComponentSnapshot (titleBlock);
    c.settingsResultHandler() (tonvelui::Content::liveItem);
    const auto on = c.createComponentSnapshot (titleBlock);
    EXPECT_FALSE (pixels::identical (off, on));
    // Only where the badge is.
    const auto badge = c.liveBadge.getBounds();
    // Counts the pixels outside the badge that changed, so the switch may not repaint anything
    // else in the title block differently.
    int changedElsewhere = 0;
    for (int y = 0; y < off.getHeight(); ++y)
        for (int x = 0; x < off.getWidth(); ++x)
            changedElsewhere += ! badge.contains (x, y) && off.getPixelAt (x, y) != on.getPixelAt (x, y);
    EXPECT_EQ (changedElsewhere, 0);

    c.settingsResultHandler() (tonvelui::Content::liveItem);
    EXPECT_TRUE (pixels::identical (off, c.createComponentSnapshot (titleBlock)));
    // The look is declared after the window and is destroyed before it, so the window has to let
    // go of it here.
    c.setLookAndFeel (nullptr);
}

} // namespace
