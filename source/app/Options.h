#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tonvelapp
{

// A parameter value given on the command line, in the parameter's own units
// (dB or percent for the knobs, 0 or 1 for a switch).
struct ParamSetting
{
    int index; // tonvel::ParamIndex
    float value;
};

enum class SampleFormat
{
    asInput,
    int16,
    int24,
    float32
};

struct Options
{
    std::string input;
    std::string output;

    std::vector<ParamSetting> params; // in the order given; later ones win
    std::string preset;
    std::string savePreset;
    bool learn = false;

    SampleFormat bits = SampleFormat::asInput;
    int block = 512;
    bool keepLatency = false;

    std::string report;
    std::string png;
    int theme = 0;

    bool force = false;
    bool quiet = false;
    bool help = false;

    // Writes the demo bass line to this path instead of rendering.
    std::string makeExample;
};

constexpr int minBlock = 1;
constexpr int maxBlock = 16384;

// Parses argv; throws UsageError with a one-line message.
Options parseOptions (const std::vector<std::string>& args);

std::string helpText();

} // namespace tonvelapp
