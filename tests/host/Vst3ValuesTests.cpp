// The framework's VST3 host keeps its own copy of the parameter values. A value it sets
// from a thread other than its message thread goes to the processor with the next block
// but reaches the controller only on the host's next timer. Whatever the plug-in tells
// the host in between must not put the controller's older value back into that copy,
// or host and processor disagree from then on (a validator's restore check catches it
// some runs out of ten, depending on where its timer falls).
#include "HostLoading.h"

#include <thread>

namespace
{
void setFromAnotherThread (juce::AudioProcessorParameter& parameter, float value)
{
    std::thread ([&] { parameter.setValue (value); }).join();
}
} // namespace

TEST (HostValues, AValueTheHostSetOffItsMessageThreadSurvivesActivationsAndARestore)
{
    auto plugin = loadVst3 (48000.0);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    auto& target = *plugin->getParameters()[0];
    const float fresh = target.getValue();
    const float set = fresh < 0.5f ? 0.9f : 0.1f;

    // No message is handled between the set and the activations: the controller
    // still holds the fresh value when they come.
    setFromAnotherThread (target, set);
    plugin->releaseResources();
    plugin->prepareToPlay (44100.0, 256);
    plugin->prepareToPlay (96000.0, 1023);
    EXPECT_EQ (target.getValue(), set);

    juce::AudioBuffer<float> block (2, 1023);
    block.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);
    runHostLoopUntil ([] { return false; }, 100);

    // The validator's restore check: the state it reads back must hold what it set.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    setFromAnotherThread (target, fresh);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (target.getValue(), set, 0.01f);
    plugin->releaseResources();
}
