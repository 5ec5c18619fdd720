#include "editor/Content.h"

#include "editor/DisplayText.h"
#include "editor/StandaloneInput.h"
#include "kit/Theme.h"
#include "engine/TonvelProcessor.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace tonvelui
{

const std::array<KnobInfo, tonvel::numKnobs> knobTable = [] {
    std::array<KnobInfo, tonvel::numKnobs> knobs;
    std::size_t k = 0;
    for (const auto& row : tonvel::paramTable)
    {
        if (row.caption == nullptr)
            continue;
        const bool dB = std::string_view (row.unit) == "dB";
        knobs[k++] = { row.id, row.caption, row.tooltip, dB ? " dB" : " %", dB };
    }
    return knobs;
}();

std::size_t knobOf (const char* paramId)
{
    for (std::size_t k = 0; k < knobTable.size(); ++k)
        if (std::string_view (knobTable[k].paramId) == paramId)
            return k;
    return knobTable.size();
}

static_assert (tonvel::paramTable[tonvel::paramTarget].caption != nullptr, "LEARN, AUTO and the readout sit by the target's knob");

juce::String knobValueText (double value, const KnobInfo& row)
{
    if (row.oneDecimal)
        return oneDecimal (value) + row.suffix;
    // nearbyint rounds ties to even in the default rounding mode: 64.5 -> 64, 65.5 -> 66
    return juce::String (static_cast<int> (std::nearbyint (value))) + row.suffix;
}

std::optional<double> knobValueFromText (const juce::String& text, const KnobInfo& row)
{
    auto t = text.trim();
    const auto unit = juce::String (row.suffix).trim();
    if (t.endsWithIgnoreCase (unit))
        t = t.dropLastCharacters (unit.length()).trimEnd();
    if (t.startsWithChar ('+'))
        t = t.substring (1);

    // A plain decimal: an optional minus, digits with at most one point, at least one digit.
    auto body = t.startsWithChar ('-') ? t.substring (1) : t;
    const bool plain = body.containsAnyOf ("0123456789") && body.containsOnly ("0123456789.")
                       && body.indexOfChar ('.') == body.lastIndexOfChar ('.');
    if (! plain)
        return std::nullopt;
    return t.getDoubleValue();
}

Content::Content (TonvelProcessor& p)
    : inputState ([&p] { return standaloneInputState (p); }),
      onAudioSettings (showStandaloneAudioSettings),
      control (p),
      targetKnob (knobOf (control.target().info().id)),
      plugin (p)
{
    addAndMakeVisible (display);
    // The display draws the panel's picture beneath itself, so a display repaint
    // stops there instead of repainting the panel too.
    display.setBackdrop ([this] (juce::Graphics& g) {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (-display.getPosition());
        still.draw (g, *this, getLocalBounds(), stillKey(), ostrelui::Layer::Cover::whole,
                    [this] (juce::Graphics& sg) { paintStill (sg); });
    });
    for (auto* b : { &beforeButton, &afterButton, &deltaButton, &freezeButton, &learnButton, &autoButton,
                     &clearButton, &helpButton, &settingsButton })
        addAndMakeVisible (*b);
    addChildComponent (cancelButton);
    addChildComponent (liveBadge);

    settingsButton.setButtonText (juce::String::fromUTF8 ("\xe2\x9a\x99")); // gear sign

    helpButton.setClickingTogglesState (true);
    helpButton.onClick = [this] {
        if (onHelpTips)
            onHelpTips (helpButton.getToggleState());
    };
    settingsButton.onClick = [this] { showSettings(); };
    helpButton.setTooltip ("Help tips: show or hide these hover explanations");
    settingsButton.setTooltip (settingsTip (false));

    beforeButton.onClick = [this] {
        control.listenBefore().set (1.0f);
        poll();
    };
    afterButton.onClick = [this] {
        control.listenBefore().set (0.0f);
        poll();
    };
    deltaButton.onClick = [this] {
        control.setDelta (! control.delta());
        poll();
    };
    cancelButton.onClick = [this] {
        if (matcher != nullptr)
            matcher->cancel();
    };
    freezeButton.setClickingTogglesState (true);
    freezeButton.onClick = [this] { freezeButton.setButtonText (freezeButton.getToggleState() ? "RESUME" : "FREEZE"); };
    clearButton.onClick = [this] { display.clear(); };
    autoButton.onClick = [this] {
        control.autoTarget().set (control.autoTarget().isOn() ? 0.0f : 1.0f);
        poll();
    };
    learnButton.onClick = [this] { toggleLearn(); };

    beforeButton.setTooltip ("Listen to the unprocessed (latency matched) bass");
    afterButton.setTooltip ("Listen to the balanced bass");
    deltaButton.setTooltip ("Delta: hear only what the balancing adds or takes away (the balanced bass minus the "
                            "latency matched input). BEFORE wins while both are lit: DELTA dims until you go back "
                            "to AFTER");
    cancelButton.setTooltip ("Stop matching the reference (Esc); the pitch offsets stay as they are");
    // Esc reaches it while the window is active, without the window taking the
    // keyboard from the host.
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    freezeButton.setTooltip ("Hold the display to inspect past notes");
    clearButton.setTooltip ("Clear the notes and summary on screen");
    autoButton.setTooltip ("Target follows the average weight of what you play");
    learnButton.setTooltip ("Click, play the bass part, click again to set the target");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
        knob.setTooltip (row.tooltip);
        attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            control.parameterState(), row.paramId, knob);
        knob.textFromValueFunction = [&row] (double v) { return knobValueText (v, row); };
        // A typo in the value box must not throw the knob to zero: the value stays put.
        knob.valueFromTextFunction = [&row, &knob] (const juce::String& text) {
            return knobValueFromText (text, row).value_or (knob.getValue());
        };
        knob.updateText();
        labels[i] = row.caption;
    }

    // Taking the target by hand means the user no longer wants it to follow the playing.
    knobs[targetKnob].onDragStart = [this] { control.autoTarget().set (0.0f); };

    display.setCurveEditable (true);
    display.onOffsetChange = [this] (int note, float db, Display::OffsetGesture gesture) { setOffset (note, db, gesture); };

    setSize (designWidth, designHeight);
    poll();
    startTimerHz (30);
}

Content::~Content()
{
    // A drag the window's closing cut short has still changed what is heard.
    endDrag();
}

void Content::setOffset (int note, float db, Display::OffsetGesture gesture)
{
    auto curve = control.pitchCurve();
    if (gesture == Display::OffsetGesture::dragStep && ! curveBeforeDrag)
        curveBeforeDrag = curve;
    curve[(size_t) note] = db;
    if (gesture == Display::OffsetGesture::reset || gesture == Display::OffsetGesture::wheel)
    {
        control.setPitchCurve (curve);
    }
    else
    {
        // What is heard follows every step; the host hears of the drag once, when it
        // ends, so an undo step or a "changed" mark follows the gesture, not each pixel.
        control.previewPitchCurve (curve);
        if (gesture == Display::OffsetGesture::dragEnd)
            endDrag();
    }
    if (! display.settingCurve())
        display.setPitchCurve (control.pitchCurve());
}

void Content::endDrag()
{
    if (curveBeforeDrag && control.pitchCurve() != *curveBeforeDrag)
        control.announceStateChange();
    curveBeforeDrag.reset();
}

void Content::resized()
{
    beforeButton.setBounds (624, 22, 84, 28);
    afterButton.setBounds (712, 22, 84, 28);
    deltaButton.setBounds (800, 22, 84, 28);
    cancelButton.setBounds (548, 25, 64, 22);
    liveBadge.setBounds (liveBadgeArea);
    freezeButton.setBounds (896, 22, 108, 28);
    helpButton.setBounds (1014, 22, 28, 28);
    settingsButton.setBounds (1048, 22, 28, 28);
    display.setBounds (24, 72, 1052, 518);
    for (std::size_t i = 0; i < knobs.size(); ++i)
        knobs[i].setBounds (knobColumn (i) + 25, 606, 100, 94);
    const int besideTarget = knobs[targetKnob].getRight() + 8;
    learnButton.setBounds (besideTarget, 624, 60, 24);
    autoButton.setBounds (besideTarget, 656, 60, 24);
    clearButton.setBounds (1010, 718, 56, 22);
}

juce::PopupMenu Content::settingsMenu() const
{
    // The tick shows what is stored now, which another instance may have changed.
    const int stored = ostrelui::loadTheme();
    juce::PopupMenu themes;
    const auto& names = ostrelui::themeNames();
    for (int i = 0; i < ostrelui::numThemes; ++i)
        themes.addItem (firstThemeItem + i, names[i], true, i == stored);

    // The menu opens inside the window but not as one of its children, so it
    // would otherwise be drawn with the framework's default colours.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader (juce::String ("TONVEL ") + JucePlugin_VersionString);
    menu.addSubMenu ("Theme", themes);
    // The app's own settings are behind its title bar's Options button; the gear
    // is where a user of this window looks for them.
    if (inputState && inputState().standalone)
        menu.addItem (audioSettingsItem, "Audio input and output...");
    menu.addSeparator();
    menu.addItem (liveItem, "Live (no latency)", true, control.live());
    menu.addSeparator();
    const bool canMatch = referenceOpener != nullptr && matcher == nullptr;
    menu.addItem (clearCurveItem, "Clear pitch offsets", ! tonvel::isFlat (control.pitchCurve()));
    menu.addItem (matchItem, "Match reference...", canMatch);
    menu.addItem (matchWithLevelItem, "Match reference with its level...", canMatch);
    return menu;
}

std::function<void (int)> Content::settingsResultHandler()
{
    // The menu may outlive the panel: a late choice must find it gone, not dangling.
    return [safeThis = juce::Component::SafePointer<Content> (this)] (int result) {
        if (safeThis == nullptr)
            return;
        if (result == audioSettingsItem && safeThis->onAudioSettings)
            safeThis->onAudioSettings();
        if (result == liveItem)
            safeThis->toggleLive();
        if (result == clearCurveItem)
        {
            safeThis->control.setPitchCurve ({});
            safeThis->poll();
        }
        if (result == matchItem || result == matchWithLevelItem)
            safeThis->chooseReference (result == matchWithLevelItem);
        if (result >= firstThemeItem && safeThis->onTheme)
            safeThis->onTheme (result - firstThemeItem);
    };
}

void Content::showSettings()
{
    settingsMenu().showMenuAsync (juce::PopupMenu::Options()
                                      .withTargetComponent (&settingsButton)
                                      .withParentComponent (getParentComponent()),
                                  settingsResultHandler());
}

} // namespace tonvelui
