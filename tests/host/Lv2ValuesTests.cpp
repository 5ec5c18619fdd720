// What an LV2 host shows of the plug-in's parameters: it reads them from the control
// ports it owns, on a fresh instance, after a state restore (before the plug-in has run
// again, as a validator checks) and after the plug-in has run.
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

TEST (Lv2Values, AHostSeesTheDefaultsThenARestoredStateBeforeAnyBlock)
{
    auto plugin = loadLv2 (48000.0);
    ASSERT_NE (plugin, nullptr);
    // The host's own bypass (from the framework's "enabled" port) comes first; ours follow.
    juce::Array<juce::AudioProcessorParameter*> params;
    juce::StringArray names;
    for (auto* p : plugin->getParameters())
    {
        if (p->getName (100) == "Bypass")
            continue;
        params.add (p);
        names.add (p->getName (100));
    }
    EXPECT_EQ (names.joinIntoString (", "),
               "Target Weight, Auto Target, Fundamental Balance, Harmonic Balance, Preserve Groove, Max Correction, Listen Before")
        << "each parameter once, in the window's order";
    const float defaults[] = { 30.0f / 42.0f, 1.0f, 0.8f, 0.5f, 0.65f, 0.5f, 0.0f };
    for (int i = 0; i < params.size() && i < 7; ++i)
        EXPECT_NEAR (params[i]->getValue(), defaults[i], 1.0e-6f) << names[i];

    const auto ours = [&params]
    {
        std::vector<float> values;
        for (auto* p : params)
            values.push_back (p->getValue());
        return values;
    };
    plugin->prepareToPlay (48000.0, 512);
    for (auto* p : params)
        p->setValueNotifyingHost (p->getValue() < 0.5f ? 0.9f : 0.1f);
    runOneBlock (*plugin); // the framework's host hands set values to its ports as it runs
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto stored = ours();
    for (auto* p : params)
        p->setValueNotifyingHost (0.3f);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const auto shown = ours();
    ASSERT_EQ (shown.size(), stored.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR (shown[i], stored[i], 1.0e-6f) << names[(int) i];

    // and what the plug-in then runs with is what the host shows
    runOneBlock (*plugin);
    EXPECT_EQ (ours(), shown);
}

} // namespace
