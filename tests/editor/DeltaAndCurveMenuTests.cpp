// The DELTA button beside the listen buttons, and the gear's items for the pitch
// curve: what each sets in the engine, what the window shows of it after a restore,
// and when the items are offered.
#include "GearMenu.h"
#include "ScopedHome.h"
#include "editor/Content.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

namespace
{

using gearmenu::itemOf;

juce::MemoryBlock stateOf (bool delta)
{
    return gearmenu::stateAfter ([delta] (tonvel::Control& c) { c.setDelta (delta); });
}

TEST (DeltaButton, SetsDeltaFollowsRestoresAndDimsWhileBeforeWins)
{
    ScopedHome home;
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    tonvel::Control control (proc);
    EXPECT_EQ (c.deltaButton.getBounds().getY(), c.afterButton.getBounds().getY());
    EXPECT_FALSE (c.deltaButton.getToggleState());
    EXPECT_TRUE (c.deltaButton.getTooltip().contains ("BEFORE")) << "the tip says which one wins";

    c.deltaButton.onClick();
    EXPECT_TRUE (control.delta());
    EXPECT_TRUE (c.deltaButton.getToggleState()) << "shown at once";
    EXPECT_TRUE (c.afterButton.getToggleState()) << "Delta is a way to hear the balanced side";

    // Listen Before wins: DELTA stays lit, dimmed, and comes back with AFTER.
    c.beforeButton.onClick();
    EXPECT_TRUE (control.delta());
    EXPECT_TRUE (c.deltaButton.getToggleState());
    EXPECT_LT (c.deltaButton.getAlpha(), 0.5f);
    c.afterButton.onClick();
    EXPECT_FLOAT_EQ (c.deltaButton.getAlpha(), 1.0f);

    // A restore changes it behind the window's back; the next poll shows it.
    const auto off = stateOf (false);
    proc.setStateInformation (off.getData(), (int) off.getSize());
    c.poll();
    EXPECT_FALSE (c.deltaButton.getToggleState());
    const auto on = stateOf (true);
    proc.setStateInformation (on.getData(), (int) on.getSize());
    c.poll();
    EXPECT_TRUE (c.deltaButton.getToggleState());

    c.deltaButton.onClick();
    EXPECT_FALSE (control.delta());
    EXPECT_FALSE (c.deltaButton.getToggleState());
}

TEST (CurveMenu, ClearIsOfferedForACurveAndMatchingForAWindowThatCanOpenFiles)
{
    ScopedHome home;
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    tonvel::Control control (proc);

    auto menu = c.settingsMenu();
    EXPECT_TRUE (itemOf (menu, tonvelui::Content::clearCurveItem).present);
    EXPECT_FALSE (itemOf (menu, tonvelui::Content::clearCurveItem).enabled) << "nothing to clear";
    for (int id : { tonvelui::Content::matchItem, tonvelui::Content::matchWithLevelItem })
    {
        EXPECT_TRUE (itemOf (menu, id).present);
        EXPECT_FALSE (itemOf (menu, id).enabled) << "no opener: nothing to read a file with";
    }

    c.referenceOpener = [] (const juce::File&) { return tonvel::ReferenceFile {}; };
    tonvel::PitchCurve curve {};
    curve[40] = -3.0f;
    control.setPitchCurve (curve);
    menu = c.settingsMenu();
    for (int id : { tonvelui::Content::clearCurveItem, tonvelui::Content::matchItem,
                    tonvelui::Content::matchWithLevelItem })
        EXPECT_TRUE (itemOf (menu, id).enabled) << id;

    c.settingsResultHandler() (tonvelui::Content::clearCurveItem);
    EXPECT_TRUE (tonvel::isFlat (control.pitchCurve()));
    EXPECT_TRUE (tonvel::isFlat (c.display.pitchCurve())) << "shown at once";
    EXPECT_FALSE (itemOf (c.settingsMenu(), tonvelui::Content::clearCurveItem).enabled);
}

} // namespace
