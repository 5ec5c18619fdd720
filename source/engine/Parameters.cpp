/*
 * Builds the host's parameter list from paramTable and carries values from there into a Core: each
 * raw value is loaded, made usable, scaled to engine units and written to its row's field.
 * settingsOf copies those fields into a fresh Core.
 */
#include "engine/Parameters.h"

#include <cmath>

namespace tonvel
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : paramTable)
    {
        const juce::ParameterID id { row.id, 1 };
        if (row.isBool)
            layout.add (std::make_unique<juce::AudioParameterBool> (
                id, row.name, row.defaultValue > 0.5f, juce::AudioParameterBoolAttributes()));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.minValue, row.maxValue, 0.1f),
                row.defaultValue, juce::AudioParameterFloatAttributes().withLabel (row.unit)));
    }
    return layout;
}

float usableValue (const ParamInfo& row, float raw) noexcept
{
    // Comparisons with NaN are false, so jlimit would pass it through; infinities are held to the
    // range.
    if (std::isnan (raw))
        return row.defaultValue;
    return juce::jlimit (row.minValue, row.maxValue, raw);
}

void takeParameters (Core& core, const std::array<std::atomic<float>*, numParams>& raw) noexcept
{
    for (std::size_t i = 0; i < paramTable.size(); ++i)
    {
        const auto& row = paramTable[i];
        // raw must follow the table's order. A "fund" value of 130 is held to 100 and reaches the
        // engine as 1.0.
        setField (core, row.field, engineValue (row, usableValue (row, raw[i]->load())));
    }
}

Core settingsOf (const Core& core)
{
    Core settings;
    for (const auto& row : paramTable)
        setField (settings, row.field, fieldValue (core, row.field));
    // These have no table row, so the loop misses them; another such setting needs its own line
    // here.
    settings.harmOffset = core.harmOffset;
    settings.delta = core.delta;
    settings.pitchOffsets = core.pitchOffsets;
    settings.live = core.live;
    return settings;
}

void setAsGesture (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    // The host side works in 0 to 1: a target of -18 in -48 to -6 becomes 30 / 42, about 0.714.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

} // namespace tonvel
