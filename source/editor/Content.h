// The main panel of the plug-in window: the note-balance display, a knob for every
// parameter with a caption, the buttons, the header and the status line, at a fixed
// design size of 1100 x 760 that the editor scales. Message thread only.
#pragma once

#include "editor/Display.h"
#include "editor/InputNotice.h"
#include "editor/LiveBadge.h"
#include "editor/ReferenceMatcher.h"
#include "engine/Control.h"
#include "engine/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class TonvelProcessor;

namespace tonvelui
{

// A knob as the parameter table describes it.
struct KnobInfo
{
    const char* paramId = nullptr;
    const char* caption = nullptr;
    const char* tooltip = nullptr;
    const char* suffix = nullptr; // after the value: " dB" or " %"
    bool oneDecimal = false;      // dB knobs; the others show whole percent
};

// The parameters with a knob, in host order.
extern const std::array<KnobInfo, tonvel::numKnobs> knobTable;

// The place in knobTable of the parameter with this id; numKnobs when it has no knob.
std::size_t knobOf (const char* paramId);

// A knob's value text: one decimal for dB, whole numbers (ties to even) for percent.
juce::String knobValueText (double value, const KnobInfo& row);

// What the user typed into a knob's value box, with or without the unit;
// nothing when the text is not a plain decimal number.
std::optional<double> knobValueFromText (const juce::String& text, const KnobInfo& row);

// The header's line between the title and the listen buttons: the status, the learn
// line or a reference match's progress, which leaves room for its CANCEL button and
// draws its bar beneath.
inline const juce::Rectangle<float> headerLineArea { 300.0f, 28.0f, 316.0f, 18.0f };
inline const juce::Rectangle<float> matchLineArea { 300.0f, 28.0f, 240.0f, 18.0f };
inline const juce::Rectangle<float> matchBarArea { 320.0f, 49.0f, 200.0f, 3.0f };
inline const juce::Rectangle<int> headerArea { 296, 24, 324, 30 };
// Right of the title, above the end of its subtitle.
inline const juce::Rectangle<int> liveBadgeArea { 190, 19, 84, 18 };

// The gear's tip: what its menu holds, the app's audio settings included.
juce::String settingsTip (bool standalone);

class Content : public juce::Component, public juce::Timer
{
public:
    static constexpr int designWidth = 1100;
    static constexpr int designHeight = 760;
    static constexpr int statusHoldPolls = 120;
    // The knobs share the card's width in columns, each with its caption beneath.
    static constexpr int knobPitch = 1025 / static_cast<int> (tonvel::numKnobs);
    static constexpr int knobColumn (std::size_t knob) { return 55 + knobPitch * static_cast<int> (knob); }

    explicit Content (TonvelProcessor& p);
    ~Content() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Drains the frame queue into the display and mirrors the engine's state
    // into the buttons, the status line and the auto readout.
    void poll();
    void showSettings();

    static constexpr int firstThemeItem = 100; // menu item IDs 100..103 pick themes 0..3
    static constexpr int audioSettingsItem = 1; // the standalone app's audio settings
    static constexpr int clearCurveItem = 2;
    static constexpr int matchItem = 3;         // a reference's balance between its pitches
    static constexpr int matchWithLevelItem = 4; // and its level, as LEARN takes it
    static constexpr int liveItem = 5;          // Live on or off
    juce::PopupMenu settingsMenu() const;
    std::function<void (int)> settingsResultHandler();

    // Asks for a reference file, then matches it (startMatch).
    void chooseReference (bool withLevel);
    // Matches `file` into the pitch curve on a worker thread, unless a match is
    // running; with `withLevel` its level becomes the target too.
    void startMatch (const juce::File& file, bool withLevel);
    bool matching() const noexcept { return matcher != nullptr; }

    Display display;
    std::function<void (bool)> onHelpTips;
    std::function<void (int)> onTheme;
    // How audio comes in (the standalone app's setup unless a test says otherwise),
    // read at every poll, and what a click on the notice opens.
    std::function<InputState()> inputState;
    std::function<void()> onAudioSettings;
    // How a reference file is opened; without one the gear offers no match.
    tonvel::ReferenceOpener referenceOpener;

    tonvel::Control control;

    juce::TextButton beforeButton { "BEFORE" };
    juce::TextButton afterButton { "AFTER" };
    juce::TextButton deltaButton { "DELTA" };
    juce::TextButton freezeButton { "FREEZE" };
    juce::TextButton learnButton { "LEARN" };
    juce::TextButton autoButton { "AUTO" };
    juce::TextButton clearButton { "CLEAR" };
    juce::TextButton helpButton { "?" };
    juce::TextButton settingsButton;
    juce::TextButton cancelButton { "CANCEL" }; // shown while a reference is matched
    LiveBadge liveBadge;                         // shown while Live is on

    std::array<juce::Slider, tonvel::numKnobs> knobs;
    std::array<juce::String, tonvel::numKnobs> labels;
    juce::String status;
    // Made the first time there is something to say, so a window in a host never has it.
    std::unique_ptr<InputNoticeLine> inputNotice;
    // After the knobs: attachments must go first.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, tonvel::numKnobs> attachments;
    // The target's knob, wherever the table puts it: LEARN, AUTO and the auto readout
    // sit beside it, and AUTO dims it.
    const std::size_t targetKnob;

    float lastTarget = tonvel::paramTable[tonvel::paramTarget].defaultValue; // dB, from the newest frame
    float shownTarget = 0.0f;  // dB, at the last repaint of the auto readout
    bool learning = false;
    bool lastAuto = true;
    int statusTicks = 0;

    // The background, header, knob card and captions: everything the panel
    // paints except the status line and the auto readout.
    ostrelui::Layer still;

private:
    void paintStill (juce::Graphics& g);
    juce::int64 stillKey() const;

    void toggleLearn();
    // Switches Live and says in the status line what that costs or gives back.
    void toggleLive();
    void mirrorLive();
    void setOffset (int note, float db, Display::OffsetGesture gesture);
    // Tells the host once when a drag's steps left the curve other than it was.
    void endDrag();
    void takeMatch();
    void finishMatch (const ReferenceMatcher::Outcome& outcome);
    juce::String headerLine() const;

    // The steps of a poll, in order.
    Display::Change takeFrames (const tonvel::PitchCurve& curve);
    void mirrorSwitches (bool before, bool autoOn, bool delta);
    void takeLearnAnswer();
    void tickStatus();
    void repaintDisplay (const Display::Shape& shapeBefore, Display::Change change, bool before);
    void repaintReadout (bool autoOn);
    void showInputNotice();

    // The engine's curve before a drag's first step, until the drag ends.
    std::optional<tonvel::PitchCurve> curveBeforeDrag;
    // The processor, for the latency it reports (the badge, the status line).
    const juce::AudioProcessor& plugin;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<ReferenceMatcher> matcher;
    bool matchWithLevel = false;
    int shownPercent = -1; // of the match, at the last repaint of the header

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

} // namespace tonvelui
