// An LV2 host learns the plug-in's parameter values only from the messages the plug-in
// sends; it keeps showing what it last heard. After a state restore it must hear the
// restored values, or its controls (and a validator's check) read stale ones.
#include "HostLoading.h"

#include <vector>

namespace
{

std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

void runOneBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

TEST (Lv2Values, AHostSeesTheRestoredValuesOfEveryParameter)
{
    auto source = loadLv2 (48000.0);
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (48000.0, 512);
    const auto& params = source->getParameters();
    ASSERT_GE (params.size(), 7);
    for (auto* p : params)
        p->setValueNotifyingHost (p->getValue() < 0.5f ? 0.9f : 0.1f); // away from every default
    runOneBlock (*source);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stored = valuesOf (*source);

    auto restored = loadLv2 (48000.0);
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (48000.0, 512);
    runOneBlock (*restored);
    ASSERT_NE (valuesOf (*restored), stored) << "the fixture must move every value";
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    runOneBlock (*restored);

    const auto shown = valuesOf (*restored);
    ASSERT_EQ (shown.size(), stored.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR (shown[i], stored[i], 1.0e-6f) << params[(int) i]->getName (100);
}

} // namespace
