// Counts the times the host is told that the plug-in's state changed (the pitch
// curve and Delta are no parameters, so this is all a host hears of them).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct HostLog final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        told += details.nonParameterStateChanged ? 1 : 0;
    }
    int told = 0;
};
