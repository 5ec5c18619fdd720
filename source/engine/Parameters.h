#pragma once

#include "engine/dsp/CoreField.h"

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

// Everything a parameter is, for the host, the engine, the window's knob and the
// renderer's command line. Booleans have min 0, max 1 and step 0.
struct ParamInfo
{
    const char* id;
    const char* name;
    bool isBool;
    float minValue;
    float maxValue;
    float defaultValue;  // in the parameter's own units (dB, percent, 0/1)
    const char* unit;    // what hosts show after the value: "dB", "%" or nothing
    float perEngineUnit; // the engine takes the value divided by this (percent: 100)
    CoreField field;     // where the engine takes it: its member of Core, written every block
    const char* caption; // the window's knob caption; null without a knob
    const char* tooltip; // the knob's tooltip
    const char* flag;    // the renderer's option; null where the command line leaves it out
    const char* help;    // what the option sets, for the renderer's help
    const char* setting; // its words in the renderer's settings line; null: not said there
};

// Host order. "before" has no option: offline, listening to the dry signal is what
// --fund 0 --harm 0 already gives.
inline constexpr std::array<ParamInfo, numParams> paramTable { {
    { "target", "Target Weight", false, -48.0f, -6.0f, -18.0f, "dB", 1.0f, &Core::target, "TARGET WEIGHT",
      "Low-end level every note is pulled towards", "--target", "target weight", "target" },
    { "auto", "Auto Target", true, 0.0f, 1.0f, 1.0f, "", 1.0f, &Core::autoTarget, nullptr, nullptr, "--auto",
      "let the target follow the average of what is played", nullptr },
    { "fund", "Fundamental Balance", false, 0.0f, 100.0f, 80.0f, "%", 100.0f, &Core::fund, "FUNDAMENTAL",
      "How strongly the fundamental of each note is balanced", "--fund", "fundamental balance", "fundamental" },
    { "harm", "Harmonic Balance", false, 0.0f, 100.0f, 50.0f, "%", 100.0f, &Core::harm, "HARMONIC",
      "How strongly harmonics 2-5 are kept consistent", "--harm", "harmonic balance", "harmonics" },
    { "groove", "Preserve Groove", false, 0.0f, 100.0f, 65.0f, "%", 100.0f, &Core::groove, "PRESERVE GROOVE",
      "High: keep hit-to-hit dynamics. Low: level every hit", "--groove", "preserve groove", "groove" },
    { "maxcorr", "Max Correction", false, 0.0f, 12.0f, 6.0f, "dB", 1.0f, &Core::maxCorr, "MAX CORRECTION",
      "Largest boost or cut in dB", "--maxcorr", "maximum correction", "max correction" },
    { "before", "Listen Before", true, 0.0f, 1.0f, 0.0f, "", 1.0f, &Core::listenBefore, nullptr, nullptr, nullptr, nullptr, nullptr },
} };

// Every row has a member of its own, a switch for an on/off parameter.
constexpr bool fieldsMatchTable()
{
    for (std::size_t i = 0; i < paramTable.size(); ++i)
    {
        if (paramTable[i].isBool != paramTable[i].field.isFlag())
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (paramTable[i].field.number == paramTable[j].field.number
                && paramTable[i].field.flag == paramTable[j].field.flag)
                return false;
    }
    return true;
}
static_assert (fieldsMatchTable(), "each parameter needs a Core member of its own and of its kind");

// How many parameters have a knob in the window.
constexpr std::size_t countKnobs()
{
    std::size_t n = 0;
    for (const auto& row : paramTable)
        n += row.caption != nullptr ? 1 : 0;
    return n;
}
constexpr std::size_t numKnobs = countKnobs();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// A raw value as the engine may use it: a host can hand over anything, and a NaN or
// an out-of-range value must not reach the filters. NaN reads as the default, and
// everything else is held to the range. Audio thread safe.
float usableValue (const ParamInfo& row, float raw) noexcept;

// A usable value in the engine's units. Audio thread safe.
inline float engineValue (const ParamInfo& row, float usable) noexcept { return usable / row.perEngineUnit; }

// The snapshot: every parameter's usable value into its member of `core`, in the
// engine's units (raw: the processor's pointers, one per row). Audio thread; never
// allocates.
void takeParameters (Core& core, const std::array<std::atomic<float>*, numParams>& raw) noexcept;

// The engine's settings as its last block took them: every parameter's member of
// `core`, the harmonic offset, Delta, the pitch curve and Live, in an otherwise fresh Core.
Core settingsOf (const Core& core);

// Sets a parameter (in its own units) as one host gesture: begin, set, end,
// so the host records a single automation change. Message thread.
void setAsGesture (juce::RangedAudioParameter& parameter, float value);

} // namespace tonvel
