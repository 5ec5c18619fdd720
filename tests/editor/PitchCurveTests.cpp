// The per-pitch curve on the summary strip: where the lane puts each pitch, how a
// drag, a double-click and an Alt-click set an offset through the window, what the
// host hears of it, and how the curve shown follows the engine.
#include "ControlTestAccess.h"
#include "DisplayFrames.h"
#include "HostNotices.h"
#include "Pixels.h"
#include "ScopedHome.h"
#include "ScopedPalette.h"
#include "editor/Content.h"
#include "editor/DisplayText.h"
#include "editor/Look.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

namespace
{

using tonvelui::PitchLane;

TEST (PitchLane, ShowsTwoOctavesFromE1AndWidensToEveryPitchHeard)
{
    const tonvel::PitchCurve flat {};
    struct Case
    {
        int lowestHeard, highestHeard;
        int lowest, highest;
    };
    const Case cases[] = {
        { -1, -1, 28, 51 },  // nothing heard yet
        { 33, 45, 28, 51 },  // inside the two octaves
        { 23, 40, 23, 51 },  // a five-string's low B
        { 30, 67, 28, 67 },  // up to G4
        { 20, 127, 20, 127 },
    };
    for (const auto& k : cases)
    {
        const auto lane = PitchLane::of (1052.0f, k.lowestHeard, k.highestHeard, flat);
        // -1 means nothing heard. The lane starts from 28 to 51, which is 24 columns, and each end
        // moves outwards on its own: 23 heard lowers the bottom and leaves the top at 51.
        EXPECT_EQ (lane.lowest, k.lowest) << k.lowestHeard;
        EXPECT_EQ (lane.highest, k.highest) << k.highestHeard;
        // The columns share the strip right of its title, side by side.
        EXPECT_FLOAT_EQ (lane.cell (lane.lowest).getX(), PitchLane::left);
        EXPECT_NEAR (lane.cell (lane.highest).getRight(), 1052.0f - PitchLane::rightMargin, 1e-3);
        for (int n = lane.lowest; n <= lane.highest; ++n)
            EXPECT_EQ (lane.pitchAt (lane.cell (n).getCentre()), n);
    }

    const auto lane = PitchLane::of (1052.0f, -1, -1, flat);
    const auto e1 = lane.cell (28);
    EXPECT_EQ (lane.pitchAt ({ e1.getX(), e1.getCentreY() }), 28) << "a column's left edge is its own";
    EXPECT_EQ (lane.pitchAt ({ e1.getX() - 0.5f, e1.getCentreY() }), -1) << "the strip's title";
    EXPECT_EQ (lane.pitchAt ({ e1.getCentreX(), PitchLane::top - 1.0f }), -1) << "the chart above";
    // The strip's lower edge is already outside while a column's left edge is inside, so a point
    // on a border belongs to one area and not to two.
    EXPECT_EQ (lane.pitchAt ({ e1.getCentreX(), PitchLane::top + PitchLane::height }), -1) << "below the strip";
    EXPECT_EQ (lane.pitchAt ({ 1052.0f - PitchLane::rightMargin + 1.0f, e1.getCentreY() }), -1);
    EXPECT_TRUE (lane.namesPitch (29) && lane.namesPitch (30)) << "24 columns leave room for every name";

    // All 128 pitches share the same width, so the columns become too narrow for every name. 48 is
    // a multiple of 12 and therefore a C, which keeps its name; 50 is a D.
    const auto crowded = PitchLane::of (1052.0f, 0, 127, flat);
    EXPECT_TRUE (crowded.namesPitch (48));
    EXPECT_FALSE (crowded.namesPitch (50)) << "seven pixels leave room for the Cs only";
}

TEST (PitchLane, MarkersReachFurtherForSmallerCurves)
{
    struct Case
    {
        float largest, range;
    };
    // The range is chosen by size, whatever the sign, from 3, 6 and 12 dB. A curve may go slightly
    // over a step before the next is taken: 3.1 stays at 3 and 3.2 goes to 6, just as 6.2 stays at
    // 6 and 6.3 goes to 12.
    for (const auto& k : { Case { 0.0f, 3.0f }, Case { 3.1f, 3.0f }, Case { -3.2f, 6.0f }, Case { 6.2f, 6.0f },
                           Case { 6.3f, 12.0f }, Case { -12.0f, 12.0f } })
    {
        tonvel::PitchCurve curve {};
        curve[40] = k.largest;
        curve[41] = k.largest / 2.0f;
        const auto lane = PitchLane::of (1052.0f, -1, -1, curve);
        EXPECT_FLOAT_EQ (lane.range, k.range) << k.largest;
        EXPECT_FLOAT_EQ (lane.markerY (0.0f), PitchLane::zeroY);
        // Screen coordinates grow downwards, so a positive offset is subtracted from zeroY and
        // lies above the line.
        EXPECT_FLOAT_EQ (lane.markerY (k.range), PitchLane::zeroY - PitchLane::reach);
        EXPECT_FLOAT_EQ (lane.markerY (k.range / 2.0f), PitchLane::zeroY - PitchLane::reach / 2.0f);
        EXPECT_FLOAT_EQ (lane.markerY (-2.0f * k.range), PitchLane::zeroY + PitchLane::reach) << "held at the end";
    }

    tonvel::PitchCurve curve {};
    curve[100] = 12.0f; // beyond the lane: not what its markers are scaled to
    EXPECT_FLOAT_EQ (PitchLane::of (1052.0f, -1, -1, curve).range, 3.0f);
}

TEST (PitchLane, DragsMoveOneStepPerPixelWithinTheRange)
{
    struct Case
    {
        float start, pixelsUp, expected;
    };
    // One pixel is 0.1 dB and the result is rounded to that step: 1.04 pixels give 0.1 and 0.4
    // pixels give 0. The sum is then held within 12 dB either way, so 11.5 plus 1.0 ends at 12.
    const Case cases[] = {
        { 0.0f, 25.0f, 2.5f },   { 0.0f, 1.04f, 0.1f },    { 0.0f, 0.4f, 0.0f },     { 2.5f, -40.0f, -1.5f },
        { 11.5f, 10.0f, 12.0f }, { 0.0f, -500.0f, -12.0f }, { -3.0f, 30.0f, 0.0f },
    };
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ (tonvelui::draggedOffset (k.start, k.pixelsUp), k.expected) << k.start << " " << k.pixelsUp;

    EXPECT_EQ (tonvelui::offsetReadout (28, 2.5f), "E1 +2.5 dB");
    // -0.04 rounds to zero and must show neither "-0.0" nor a plus sign.
    EXPECT_EQ (tonvelui::offsetReadout (34, -0.04f), "A#1 0.0 dB");
    EXPECT_EQ (tonvelui::offsetReadout (40, -12.0f), "E2 -12.0 dB");
}

// Builds the event a handler would receive, so the tests can call the handlers directly. The press
// position stays fixed through a drag, and the event counts as dragged once the pointer is
// anywhere else.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                        juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, downAt, now, clicks, at != downAt };
}

struct CurveWindow : ::testing::Test
{
    CurveWindow()
    {
        proc.addListener (&host);
        content = std::make_unique<tonvelui::Content> (proc);
    }
    ~CurveWindow() override
    {
        // The window goes first, while the host still listens, because closing it during a drag
        // sends a notice. The host is declared before the processor and so outlives it.
        content.reset();
        proc.removeListener (&host);
    }

    tonvelui::Display& display() { return content->display; }
    // Asks for the lane afresh each time, since its columns can shift when lower or higher pitches
    // are heard.
    juce::Point<float> centreOf (int note) { return display().lane().cell (note).getCentre(); }
    // Reads the curve from the processor's side. Comparing it with display().pitchCurve() tells
    // whether the two agree or a drag is being shown on its own.
    tonvel::PitchCurve engineCurve() { return tonvel::Control (proc).pitchCurve(); }

    // A press on the pitch's column, a drag `pixelsUp` and, unless `keepHolding`, the release.
    void drag (int note, float pixelsUp, bool keepHolding = false)
    {
        const auto from = centreOf (note);
        // Up on the screen is a smaller y, hence the subtraction; a negative pixelsUp drags down.
        const auto to = from - juce::Point<float> (0.0f, pixelsUp);
        display().mouseDown (mouse (display(), from, from));
        display().mouseDrag (mouse (display(), to, from));
        if (! keepHolding)
            display().mouseUp (mouse (display(), to, from));
    }

    // Two clicks in a row, as the framework delivers them.
    void doubleClick (int note)
    {
        const auto at = centreOf (note);
        display().mouseDown (mouse (display(), at, at));
        display().mouseUp (mouse (display(), at, at));
        display().mouseDown (mouse (display(), at, at, {}, 2));
        display().mouseDoubleClick (mouse (display(), at, at, {}, 2));
        display().mouseUp (mouse (display(), at, at, {}, 2));
    }

    ScopedHome home;
    HostNotices host;
    TonvelProcessor proc;
    std::unique_ptr<tonvelui::Content> content;
};

TEST_F (CurveWindow, ADragSetsAnOffsetInStepsThatAreHeardAtOnceAndTellsTheHostOnceWhenItEnds)
{
    ASSERT_TRUE (display().curveEditable());
    ASSERT_TRUE (display().showsCurve()) << "the lane is there to be set while the curve is flat";
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // The engine takes up a new curve when it processes a block, so a silent one is run before its
    // offset is read. This is what is heard, as distinct from what has been set.
    const auto heard = [&] (int note) {
        block.clear();
        proc.processBlock (block, midi);
        return tonvel::Control (proc).engine().pitchOffsets[(size_t) note];
    };

    drag (28, 25.0f, true);
    EXPECT_FLOAT_EQ (display().pitchCurve()[28], 2.5f);
    EXPECT_EQ (display().lanePitch(), 28) << "the readout names the pitch held";
    EXPECT_FLOAT_EQ (engineCurve()[28], 2.5f) << "the engine follows the drag";
    EXPECT_FLOAT_EQ (heard (28), 2.5f) << "from the next block on";
    content->poll();
    EXPECT_FLOAT_EQ (display().pitchCurve()[28], 2.5f) << "a poll does not take the curve out of the drag's hands";

    const auto from = centreOf (28);
    // 400 pixels would be 40 dB and is held at 12. The next move, to 31 pixels, gives 3.1 straight
    // away, because each step is worked out from the press and not from the held value.
    display().mouseDrag (mouse (display(), from - juce::Point<float> (0.0f, 400.0f), from));
    EXPECT_FLOAT_EQ (display().pitchCurve()[28], 12.0f);
    EXPECT_FLOAT_EQ (heard (28), 12.0f);
    display().mouseDrag (mouse (display(), from - juce::Point<float> (0.0f, 31.0f), from));
    EXPECT_FLOAT_EQ (display().pitchCurve()[28], 3.1f);
    EXPECT_FLOAT_EQ (heard (28), 3.1f);
    EXPECT_EQ (host.state, 0) << "heard at every step, told at none";
    display().mouseUp (mouse (display(), from - juce::Point<float> (0.0f, 31.0f), from));
    // One notice for the whole drag, sent at the release, after several steps that were already
    // heard.
    EXPECT_EQ (host.state, 1);
    EXPECT_FALSE (display().settingCurve());

    tonvel::PitchCurve expected {};
    expected[28] = 3.1f;
    EXPECT_EQ (engineCurve(), expected);

    // A pitch not heard yet is set as any other; a drag too small for a step, or one
    // back to where it began, tells nothing and leaves the sound as it was.
    drag (51, -12.0f);
    expected[51] = -1.2f;
    EXPECT_EQ (engineCurve(), expected);
    EXPECT_EQ (host.state, 2);
    // 0.3 pixels is 0.03 dB, which rounds to no step at all.
    drag (40, 0.3f);
    EXPECT_EQ (engineCurve(), expected);
    const auto at40 = centreOf (40);
    display().mouseDown (mouse (display(), at40, at40));
    display().mouseDrag (mouse (display(), at40 - juce::Point<float> (0.0f, 20.0f), at40));
    EXPECT_FLOAT_EQ (heard (40), 2.0f);
    // Back at the press position the offset is 0 again. The 2 dB heard on the way has to be undone
    // in the engine too, and the release finds nothing to report.
    display().mouseDrag (mouse (display(), at40, at40));
    display().mouseUp (mouse (display(), at40, at40));
    EXPECT_EQ (engineCurve(), expected);
    EXPECT_FLOAT_EQ (heard (40), 0.0f);
    EXPECT_EQ (host.state, 2);

    // A window closed in the middle of a drag has changed what is heard: the host is told.
    drag (33, -15.0f, true);
    // There is no mouseUp here: destroying the window has to end the drag, keeping its -1.5 dB and
    // sending the notice that the release would have sent.
    content.reset();
    expected[33] = -1.5f;
    EXPECT_EQ (engineCurve(), expected);
    EXPECT_EQ (host.state, 3);
}

TEST_F (CurveWindow, DoubleClickAndAltClickSetAPitchBackToZero)
{
    tonvel::PitchCurve curve {};
    curve[28] = 4.0f;
    curve[33] = -2.0f;
    curve[45] = 1.5f;
    tonvel::Control (proc).setPitchCurve (curve);
    content->poll();
    // Setting the curve above may have sent notices of its own, so the counts below are relative
    // to this point.
    const int toldBefore = host.state;

    doubleClick (28);
    curve[28] = 0.0f;
    EXPECT_EQ (engineCurve(), curve);
    EXPECT_EQ (host.state, toldBefore + 1) << "one reset, one notice";

    const auto at = centreOf (33);
    // With Alt held a single click does what a double-click does, and it also sends one notice.
    display().mouseDown (mouse (display(), at, at, juce::ModifierKeys::altModifier));
    display().mouseUp (mouse (display(), at, at, juce::ModifierKeys::altModifier));
    curve[33] = 0.0f;
    EXPECT_EQ (engineCurve(), curve);
    EXPECT_EQ (host.state, toldBefore + 2);

    // The pitch is already at zero, so nothing changes and the host hears nothing.
    doubleClick (33); // already flat
    EXPECT_EQ (host.state, toldBefore + 2);
    EXPECT_FLOAT_EQ (engineCurve()[45], 1.5f);
}

TEST_F (CurveWindow, TheWheelOverAPitchMovesItsOffsetANotchAtATimeAndTellsTheHostEachTime)
{
    const auto turn = [&] (int note, float deltaY, bool smooth = false, juce::ModifierKeys mods = {}, bool reversed = false) {
        const auto at = centreOf (note);
        // The wheel's fields are x travel, y travel, reversed, smooth and inertial. Reversed comes
        // before smooth here, the other way round from the lambda's own parameters.
        display().mouseWheelMove (mouse (display(), at, at, mods), { 0.0f, deltaY, reversed, smooth, false });
    };
    tonvel::PitchCurve expected {};
    int told = host.state;

    turn (28, 0.2f);
    expected[28] = 0.5f;
    EXPECT_EQ (engineCurve(), expected) << "a notch up, half a decibel, heard at once";
    EXPECT_EQ (host.state, ++told) << "each notch is a whole change";

    turn (33, -0.2f, false, juce::ModifierKeys::shiftModifier);
    // Travel of 0.9 counts the same as 0.2: each event with Shift moves one step of 0.1 dB, so the
    // two together give -0.2.
    turn (33, -0.9f, false, juce::ModifierKeys::shiftModifier);
    expected[33] = -0.2f;
    EXPECT_EQ (engineCurve(), expected) << "with Shift a notch is one step, however far the wheel reports";
    told += 2;

    turn (33, 0.2f, false, {}, true);
    // An upward notch on a reversed wheel takes off half a decibel: -0.2 - 0.5 = -0.7.
    expected[33] = -0.7f;
    EXPECT_EQ (engineCurve(), expected) << "a reversed wheel turns the other way";
    ++told;

    // A touchpad's smooth scroll adds up to notches and keeps the rest.
    turn (40, 0.1f, true);
    EXPECT_EQ (engineCurve(), expected);
    // The first 0.1 was kept although it changed nothing; together with this one it reaches 0.2
    // and makes a notch.
    turn (40, 0.1f, true);
    expected[40] = 0.5f;
    EXPECT_EQ (engineCurve(), expected) << "0.2 of travel is a notch";
    turn (40, 0.2f, true);
    expected[40] = 1.0f;
    EXPECT_EQ (engineCurve(), expected) << "what was left over counts towards the next";
    told += 2;

    // Thirty notches of 0.5 dB would come to 15. The first 24 reach 12 and are told one by one;
    // the last six change nothing, hence the 24 added below.
    for (int i = 0; i < 30; ++i)
        turn (45, 0.2f);
    expected[45] = 12.0f;
    EXPECT_EQ (engineCurve(), expected) << "held at the range's end";
    told += 24;
    EXPECT_EQ (host.state, told) << "a notch that changes nothing tells nothing";

    // Off the lane, and while a drag holds a pitch, the wheel leaves the curve alone.
    display().mouseWheelMove (mouse (display(), { 300.0f, 200.0f }, { 300.0f, 200.0f }), { 0.0f, 0.2f, false, false, false });
    drag (28, 10.0f, true);
    turn (28, 0.2f);
    EXPECT_FLOAT_EQ (display().pitchCurve()[28], 1.5f) << "the drag's value, from 0.5 dB up 10 pixels";
    expected[28] = 1.5f;
    EXPECT_EQ (engineCurve(), expected);
    // The drag has not been released, so its value is in the engine but the host has not been told
    // of it.
    EXPECT_EQ (host.state, told);
}

TEST_F (CurveWindow, TheCurveShownFollowsTheEngineAndADragKeepsWhatChangedMeanwhile)
{
    tonvel::PitchCurve restored {};
    restored[30] = -4.0f;
    restored[40] = 2.0f;
    TonvelProcessor other;
    tonvel::Control (other).setPitchCurve (restored);
    juce::MemoryBlock state;
    // The curve goes by way of a second processor's saved state, so it arrives here as a restored
    // session would.
    other.getStateInformation (state);

    proc.setStateInformation (state.getData(), (int) state.getSize());
    content->poll();
    EXPECT_EQ (display().pitchCurve(), restored);

    // A restore during a drag shows after it, with the dragged pitch on top.
    drag (35, 10.0f, true);
    // Flattens the curve first, so the restore on the next line is a real change made while the
    // pitch is held, and not the same curve set again.
    tonvel::Control (proc).setPitchCurve ({});
    proc.setStateInformation (state.getData(), (int) state.getSize());
    content->poll();
    EXPECT_FLOAT_EQ (display().pitchCurve()[35], 1.0f);
    const auto from = centreOf (35);
    display().mouseUp (mouse (display(), from - juce::Point<float> (0.0f, 10.0f), from));
    // After the release the engine has the restored offsets at 30 and 40 plus the dragged pitch at
    // 1.0: neither change has wiped out the other.
    auto expected = restored;
    expected[35] = 1.0f;
    EXPECT_EQ (engineCurve(), expected);
    EXPECT_EQ (display().pitchCurve(), expected);
}

TEST_F (CurveWindow, TheAutoReadoutShowsTheCommonTargetWhicheverPitchSounds)
{
    tonvel::PitchCurve curve {};
    curve[33] = 2.5f;
    tonvel::Control (proc).setPitchCurve (curve);
    content->poll();

    // A note's frame carries the target its pitch is pulled to; a quiet one the common target.
    const struct
    {
        bool valid;
        int note;
        // The value shown is the frame's target less the offset of its pitch: -19.5 - 2.5 = -22.0
        // for note 33. Note 40 has no offset and the quiet frame has no pitch, so their targets
        // are shown as they come.
        float target, shown;
    } frames[] = { { true, 33, -19.5f, -22.0f }, { true, 40, -22.5f, -22.5f }, { false, -1, -21.0f, -21.0f },
                   { true, 33, -18.5f, -21.0f } };
    int serial = 0;
    for (const auto& k : frames)
    {
        tonvel::Frame f;
        f.valid = k.valid;
        f.serial = ++serial;
        f.note = k.note;
        f.target = k.target;
        tonvel::ControlTestAccess::audioSide (tonvel::Control (proc)).publish (f);
        content->poll();
        EXPECT_FLOAT_EQ (content->lastTarget, k.shown) << "note " << k.note << " at " << k.target;
    }
}

TEST_F (CurveWindow, PointingAtAPitchShowsItsReadoutAndTheTip)
{
    tonvelui::Look look;
    content->setLookAndFeel (&look);
    tonvel::PitchCurve curve {};
    curve[33] = -2.5f;
    tonvel::Control (proc).setPitchCurve (curve);
    content->poll();

    const juce::Rectangle<int> readoutRow (0, 430, display().getWidth(), 30);
    // The picture with no pitch pointed at. It is compared twice: it has to change while a pitch
    // is pointed at and come back pixel for pixel afterwards, so no trace of the readout stays
    // behind.
    const auto unpointed = display().createComponentSnapshot (readoutRow, false);
    EXPECT_TRUE (display().getTooltip().isEmpty());

    const auto at = centreOf (33);
    display().mouseMove (mouse (display(), at, at));
    EXPECT_EQ (display().lanePitch(), 33);
    EXPECT_TRUE (display().getTooltip().contains ("double-click"));
    EXPECT_FALSE (pixels::identical (unpointed, display().createComponentSnapshot (readoutRow, false)));

    const juce::Point<float> chart (300.0f, 300.0f);
    display().mouseMove (mouse (display(), chart, chart));
    EXPECT_EQ (display().lanePitch(), -1);
    EXPECT_TRUE (display().getTooltip().isEmpty()) << "the chart has its own hover box";
    EXPECT_TRUE (pixels::identical (unpointed, display().createComponentSnapshot (readoutRow, false)));
    // The look is local to this test while the panel belongs to the fixture and lives longer, so
    // it has to be detached before the look goes.
    content->setLookAndFeel (nullptr);
}

// The renderer's display: a flat curve leaves its picture as it always was; a
// curve set shows on the strip, where no mouse can change it.
TEST (PitchCurveDisplay, AFlatCurveChangesNothingDrawnAndOnlyTheWindowSetsOne)
{
    const ScopedPalette palette;
    tonvelui::Display plain, flat, curved;
    // All three get the same size and the same notes, so a difference between their pictures can
    // come from the curve alone.
    for (auto* d : { &plain, &flat, &curved })
    {
        d->setBounds (0, 0, 1052, 518);
        frames::bassLine (*d);
    }
    flat.setPitchCurve ({});
    // In the window a flat curve still shows its lane, because it can be edited there. A display
    // on its own has nothing to offer for editing, so a flat curve is left out.
    EXPECT_FALSE (flat.showsCurve());
    EXPECT_TRUE (pixels::identical (pixels::render (plain), pixels::render (flat)));

    tonvel::PitchCurve curve {};
    curve[28] = 3.0f;
    curved.setPitchCurve (curve);
    EXPECT_TRUE (curved.showsCurve());
    const auto strip = juce::Rectangle<int> (0, 470, 1052, 48);
    const auto titleRow = juce::Rectangle<int> (370, 162, 682, 28);
    for (const auto& area : { strip, titleRow })
        EXPECT_FALSE (pixels::identical (plain.createComponentSnapshot (area, false),
                                         curved.createComponentSnapshot (area, false)))
            << area.toString();

    const auto at = curved.lane().cell (28).getCentre();
    curved.mouseDown (mouse (curved, at, at));
    // In a window this drag would take the pitch from 3 dB to 6. Here press, move and release
    // leave both the curve and the drag state untouched.
    curved.mouseDrag (mouse (curved, at - juce::Point<float> (0.0f, 30.0f), at));
    curved.mouseUp (mouse (curved, at - juce::Point<float> (0.0f, 30.0f), at));
    EXPECT_EQ (curved.pitchCurve(), curve);
    EXPECT_FALSE (curved.settingCurve());
}

} // namespace
