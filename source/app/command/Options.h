#pragma once

#include "app/files/SampleFormat.h"
#include "app/passes/CurveRequest.h"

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

struct Options
{
    // Analysis alone: the notes and the figures, no output audio.
    bool analyze = false;

    std::string input;
    std::string output;

    // Files rendered with the analysed input's corrections: --link IN OUT, in order.
    struct Link
    {
        std::string input, output;
    };
    std::vector<Link> links;

    std::vector<ParamSetting> params; // in the order given; later ones win
    std::string preset;
    std::string savePreset;
    bool learn = false;
    // Hear the whole file first, then correct every note knowing all of them.
    bool wholeFile = false;
    // A target per pitch: --reference, --reference-level, --tilt, --pitch-offset.
    CurveRequest curve;

    SampleFormat bits = SampleFormat::asInput;
    int block = 512;
    bool keepLatency = false;
    // Write only what the plug-in changes: its output minus the delayed input.
    bool delta = false;
    // Render what a player monitoring through the plug-in hears: no look-ahead, no latency.
    bool live = false;

    std::string report;
    std::string png;
    int theme = 0;

    bool force = false;
    bool quiet = false;
    // Tells a batch that started this render how far it has come (lines on
    // standard error, see progressReport); not for users, so not in the help.
    bool progressLines = false;
    bool help = false;
    bool version = false;

    // Writes the demo bass line to this path instead of rendering.
    std::string makeExample;

    // Many files at once: every input (a folder stands for its audio files) is
    // rendered to outDir/<its name>, `jobs` at a time (0: one per core).
    std::string outDir;
    int jobs = 0;
    std::vector<std::string> inputs;
    // The options as given, without the batch's own, for each file's render.
    std::vector<std::string> perFile;
};

constexpr int maxJobs = 64;

constexpr int minBlock = 1;
constexpr int maxBlock = 16384;

// Parses argv; throws UsageError with a one-line message.
Options parseOptions (const std::vector<std::string>& args);

std::string helpText();

// One line: the command, its version and the framework it was built with.
std::string versionText();

} // namespace tonvelapp
