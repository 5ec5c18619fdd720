#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Counts what a processor tells its host of changes that are not parameter moves.
struct HostNotices final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latency += details.latencyChanged ? 1 : 0;
        state += details.nonParameterStateChanged ? 1 : 0;
    }
    int latency = 0;
    int state = 0;
};
