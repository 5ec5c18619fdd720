// What the window says when no audio can reach the plug-in: in the standalone
// app the input may be muted (the framework mutes it by default, against
// feedback) or no input device may be open. In a host the host owns the audio,
// so there is nothing to say. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tonvelui
{

// How audio comes in, as the standalone app's audio setup says.
struct InputState
{
    bool standalone = false; // false in a host: then the rest means nothing
    bool deviceOpen = false; // an audio device is running with at least one input channel
    bool muted = false;      // the app's "Mute audio input" is ticked
};

// The notice for a state; empty when audio can come in. A closed device comes
// first: unmuting would not help until one is open.
juce::String inputNoticeText (const InputState& state);

// The notice as one line of text over the empty waveform strip, clickable.
class InputNoticeLine : public juce::Component, public juce::SettableTooltipClient
{
public:
    InputNoticeLine();

    void setText (const juce::String& newText);
    const juce::String& getText() const { return text; }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputNoticeLine)
};

} // namespace tonvelui
