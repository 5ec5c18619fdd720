/*
 * Chooses the notice for an input state and draws it as a clickable box. Setting the text does not
 * change visibility: the frame and the second line are drawn even for an empty text, so showing
 * and hiding is up to the owner.
 */
#include "editor/InputNotice.h"

#include "editor/Font.h"
#include "kit/Theme.h"

namespace tonvelui
{

juce::String inputNoticeText (const InputState& state)
{
    if (! state.standalone)
        return {};
    if (! state.deviceOpen)
        return "No audio input: open Options to choose an input device";
    if (state.muted)
        return "Audio input is muted: open Options and untick \"Mute audio input\"";
    return {};
}

InputNoticeLine::InputNoticeLine()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Open the audio settings: input device and \"Mute audio input\"");
}

void InputNoticeLine::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    repaint();
}

void InputNoticeLine::paint (juce::Graphics& g)
{
    const auto& pal = ostrelui::pal();
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (pal.well.withAlpha (0.92f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (pal.warn);
    g.drawRoundedRectangle (box, 8.0f, 1.5f);

    auto area = box.reduced (16.0f, 6.0f);
    g.setColour (pal.text);
    g.setFont (font (16.0f, true));
    // removeFromTop also shrinks area, so the second line gets what is left: of 50 px, 29 go here
    // and 21 remain.
    g.drawText (text, area.removeFromTop (area.getHeight() * 0.58f), juce::Justification::centredBottom, true);
    g.setColour (pal.accent);
    g.setFont (font (13.0f, false));
    g.drawText ("or click here for the audio settings", area, juce::Justification::centred, true);
}

void InputNoticeLine::mouseUp (const juce::MouseEvent& e)
{
    // A release goes to the component where the press began, even when it happens outside; the
    // bounds check lets the user drag away to cancel.
    if (onClick && getLocalBounds().contains (e.getPosition()))
        onClick();
}

} // namespace tonvelui
