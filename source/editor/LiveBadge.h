// The header's sign that Live is on: no look-ahead, so no latency, at the cost of
// each note's attack. Shown only while Live is on; its tip says what Live gives up.
// Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tonvelui
{

// The latency the processor reports now, in whole milliseconds at its rate: "80 ms",
// "0 ms"; empty while it has no rate to tell a delay by.
juce::String latencyText (const juce::AudioProcessor& processor);

class LiveBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    LiveBadge();

    // "LIVE · 0 ms", with the latency as latencyText gives it.
    void setLatency (const juce::String& latency);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveBadge)
};

} // namespace tonvelui
