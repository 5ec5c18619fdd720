#pragma once

#include "app/files/AudioIO.h"
#include "app/reports/Report.h"
#include "engine/offline/OfflineRunner.h"

#include <functional>
#include <vector>

namespace tonvelapp
{

// Share of the whole job done, 0..1, and what is being done.
using ProgressFn = std::function<void (double fraction, const char* phase)>;

// Receives every analysis frame as it leaves the processor, in order.
using FrameFn = std::function<void (const TimedFrame& frame)>;

// A linked stem: a path of the run besides the analysed file (OfflineRunner.h),
// in lockstep with it (same rate and length) and corrected by its corrections:
// the same bells at the same instants.
struct LinkedStem
{
    AudioInput* input = nullptr;
    AudioOutput* output = nullptr; // may be null
};

// One input file and the processor it runs through, with the passes the command
// makes over it counted for its progress. The passes themselves are setups of the
// engine's offline runner: this one's render, and the whole file's in WholeFile.
class Renderer
{
public:
    Renderer (AudioInput& input, int blockSize);

    tonvel::Control& control() noexcept { return runner.control(); }
    tonvel::OfflineRunner& engine() noexcept { return runner; }
    AudioInput& file() noexcept { return input; }

    // Sets a parameter in its own units as one host gesture.
    void setParameter (int index, float value);

    // Applies a saved plug-in state; throws UsageError when it is not one of Tonvel's.
    void loadPreset (const juce::MemoryBlock& blob, const std::string& name);
    juce::MemoryBlock savePreset();

    // A pass over the whole file in learn mode; on success sets the learned target
    // and switches auto off, as the plug-in window does after LEARN / STOP.
    tonvel::LearnAnswer learn();

    // Renders the file into `out` (may be null). Aligned output has the input's
    // length; with keepLatency it is the raw output, latency samples longer.
    // Hands every analysis frame, timed in the input's timeline, to onFrame.
    // Each linked stem is read, corrected and written alongside, block by block,
    // with its output aligned the same way. Returns the length of every output.
    juce::int64 render (AudioOutput* out, bool keepLatency, const FrameFn& onFrame,
                        const std::vector<LinkedStem>& linked = {});

    // The output's delay in samples, as the processor reports it with the state it holds
    // now: a preset or Live applied since the last pass already counts (Live has none).
    int latency() const noexcept { return runner.latency(); }

    juce::int64 nonFiniteSamples() const noexcept { return nonFinite; }
    // Per linked stem of the last render, in order.
    const std::vector<juce::int64>& linkedNonFiniteSamples() const noexcept { return linkedNonFinite; }

    // The file and every linked stem as the runner's paths, each with its output.
    std::vector<tonvel::RunPath> pathsOf (AudioOutput* out, const std::vector<LinkedStem>& linked) const;

    // The progress of the next pass, as its share of all `passes`.
    std::function<void (double)> nextPass (const char* phase);

    ProgressFn progress;
    int passes = 1; // how many passes the progress spans

private:
    AudioInput& input;
    tonvel::OfflineRunner runner;
    int passIndex = 0;
    juce::int64 nonFinite = 0;
    std::vector<juce::int64> linkedNonFinite;
};

} // namespace tonvelapp
