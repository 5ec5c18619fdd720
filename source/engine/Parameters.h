#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tonvel
{

enum ParamIndex
{
    paramTarget,
    paramAuto,
    paramFund,
    paramHarm,
    paramGroove,
    paramMaxCorr,
    paramBefore,
    numParams
};

// One row of the host parameter table. Booleans have min 0, max 1 and step 0.
struct ParamInfo
{
    const char* id;
    const char* name;
    bool isBool;
    float minValue;
    float maxValue;
    float defaultValue; // in the parameter's own units (dB, percent, 0/1)
    const char* unit;   // what hosts show after the value: "dB", "%" or nothing
};

// Host order.
extern const std::array<ParamInfo, numParams> paramTable;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// A raw value as the engine may use it: a host can hand over anything, and a NaN or
// an out-of-range value must not reach the filters. NaN reads as the default, and
// everything else is held to the range. Audio thread safe.
float usableValue (const ParamInfo& row, float raw) noexcept;

// Sets a parameter (in its own units) as one host gesture: begin, set, end,
// so the host records a single automation change. Message thread.
void setAsGesture (juce::AudioProcessorValueTreeState& parameters, const char* id, float value);

} // namespace tonvel
