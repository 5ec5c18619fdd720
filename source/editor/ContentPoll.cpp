// The panel's side of the hand-off with the engine: frames, learn commands and
// results, and the mirroring of "before", "auto", Delta, Live and the pitch curve into the
// window.
#include "editor/Content.h"

#include "engine/TonvelProcessor.h"

#include <cmath>

namespace tonvelui
{

namespace
{
constexpr float autoKnobAlpha = 0.45f;
// DELTA while BEFORE is what is heard: still lit, as it will be heard again after.
constexpr float overriddenDeltaAlpha = 0.45f;
constexpr float readoutThresholdDb = 0.05f;
// Around the auto readout under the first knob's column; moved to the target's.
const juce::Rectangle<int> readoutArea { 0, 710, 240, 40 };
// Over the display's waveform strip, which is empty when no audio comes in.
const juce::Rectangle<int> inputNoticeArea { 250, 110, 600, 62 };
} // namespace

void Content::timerCallback() { poll(); }

void Content::poll()
{
    const auto shapeBefore = display.shape();
    // A drag holds the curve it is setting; the host learns it when the drag ends.
    const auto curve = control.pitchCurve();
    if (! display.settingCurve())
        display.setPitchCurve (curve);
    const auto change = takeFrames (curve);
    const bool before = control.listenBefore().isOn();
    const bool autoOn = control.autoTarget().isOn();
    mirrorSwitches (before, autoOn, control.delta());
    mirrorLive();
    takeLearnAnswer();
    takeMatch();
    tickStatus();
    repaintDisplay (shapeBefore, change, before);
    repaintReadout (autoOn);
    showInputNotice();
}

Display::Change Content::takeFrames (const tonvel::PitchCurve& curve)
{
    // Silence and a frozen view still bring frames, but change nothing drawn;
    // a note that goes on changes only its own column.
    Display::Change change;
    const bool frozen = freezeButton.getToggleState();
    control.drainFrames ([&] (const tonvel::Frame& f) {
        // A note's frame carries its pitch's own target; the readout shows the common one.
        const float offset = f.valid && f.note >= 0 && f.note < 128 ? curve[(size_t) f.note] : 0.0f;
        lastTarget = offset == 0.0f ? f.target : f.target - offset;
        const auto frameChange = display.take (f, frozen);
        change.lastNote |= frameChange.lastNote;
        change.summary |= frameChange.summary;
    });
    return change;
}

void Content::mirrorSwitches (bool before, bool autoOn, bool delta)
{
    beforeButton.setToggleState (before, juce::dontSendNotification);
    afterButton.setToggleState (! before, juce::dontSendNotification);
    deltaButton.setToggleState (delta, juce::dontSendNotification);
    deltaButton.setAlpha (delta && before ? overriddenDeltaAlpha : 1.0f);
    autoButton.setToggleState (autoOn, juce::dontSendNotification);
    knobs[targetKnob].setAlpha (autoOn ? autoKnobAlpha : 1.0f);
}

void Content::takeLearnAnswer()
{
    const auto learned = control.takeLearnAnswer();
    switch (learned.kind)
    {
        case tonvel::LearnAnswer::Kind::none:
            return;
        case tonvel::LearnAnswer::Kind::learned:
            control.target().set (learned.target);
            control.autoTarget().set (0.0f);
            status = "Target learned";
            break;
        case tonvel::LearnAnswer::Kind::nothingHeard:
            status = "No bass heard - target unchanged";
            break;
    }
    statusTicks = statusHoldPolls;
    repaint();
}

void Content::tickStatus()
{
    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaint();
    }
}

void Content::repaintDisplay (const Display::Shape& shapeBefore, Display::Change change, bool before)
{
    if (display.listenBefore != before)
    {
        display.listenBefore = before;
        display.repaint();
    }
    else
    {
        display.repaintChanges (shapeBefore, change.lastNote, change.summary);
    }
}

void Content::repaintReadout (bool autoOn)
{
    if (autoOn && std::abs (lastTarget - shownTarget) > readoutThresholdDb)
    {
        shownTarget = lastTarget;
        repaint (readoutArea.translated (knobColumn (targetKnob) - knobColumn (0), 0));
    }

    if (autoOn != lastAuto)
    {
        lastAuto = autoOn;
        repaint();
    }
}

void Content::showInputNotice()
{
    const auto state = inputState ? inputState() : InputState {};
    // In the app the gear's menu also holds the audio settings; its tip says so.
    const auto tip = settingsTip (state.standalone);
    if (settingsButton.getTooltip() != tip)
        settingsButton.setTooltip (tip);

    const auto text = inputNoticeText (state);
    if (inputNotice == nullptr)
    {
        if (text.isEmpty())
            return;
        inputNotice = std::make_unique<InputNoticeLine>();
        inputNotice->onClick = [this] {
            if (onAudioSettings)
                onAudioSettings();
        };
        inputNotice->setBounds (inputNoticeArea);
        addChildComponent (*inputNotice);
    }
    inputNotice->setText (text);
    inputNotice->setVisible (text.isNotEmpty());
}

void Content::toggleLearn()
{
    const bool was = learning;
    learning = ! was;
    if (was)
        control.stopLearning();
    else
        control.startLearning();
    learnButton.setButtonText (learning ? "STOP" : "LEARN");
    learnButton.setToggleState (learning, juce::dontSendNotification);
    repaint();
}

} // namespace tonvelui
