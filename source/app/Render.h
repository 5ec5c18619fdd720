#pragma once

#include "app/AudioIO.h"
#include "app/Report.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"
#include "engine/dsp/Replay.h"

#include <functional>
#include <memory>
#include <vector>

namespace tonvelapp
{

// Share of the whole job done, 0..1, and what is being done.
using ProgressFn = std::function<void (double fraction, const char* phase)>;

struct LearnOutcome
{
    bool learned = false;
    float target = 0.0f;     // dB
    double harmOffset = 0.0; // dB
};

// Receives every analysis frame as it leaves the processor, in order.
using FrameFn = std::function<void (const TimedFrame& frame)>;

// A file rendered in lockstep with the analysed one (same rate and length), by
// the analysed file's corrections: the same bells at the same instants.
struct LinkedStem
{
    AudioInput* input = nullptr;
    AudioOutput* output = nullptr; // may be null
};

// Runs one input file through a TonvelProcessor the way a host would: the same
// bus layout as the file, full blocks of the chosen size, every analysis frame
// taken from the queue after each block. Reading and writing the files run on a
// second thread, a few chunks ahead of and behind the processing.
class Renderer
{
public:
    Renderer (AudioInput& input, int blockSize);

    TonvelProcessor processor;
    tonvel::Control control { processor };

    // Sets a parameter in its own units as one host gesture.
    void setParameter (int index, float value);
    float parameter (int index) const;

    // Applies a saved plug-in state; throws UsageError when it is not one of Tonvel's.
    void loadPreset (const juce::MemoryBlock& blob, const std::string& name);
    juce::MemoryBlock savePreset();

    // A pass over the whole file in learn mode; on success sets the learned target
    // and switches auto off, as the plug-in window does after LEARN / STOP.
    LearnOutcome learn();

    // The engine state a render starts from: the processor prepared for the file, its
    // settings taken over as at the start of a block. For passes that run the engine
    // on their own.
    tonvel::Core startingEngine();

    // Renders the file into `out` (may be null). Aligned output has the input's
    // length; with keepLatency it is the raw output, latency samples longer.
    // Hands every analysis frame, timed in the input's timeline, to onFrame.
    // Each linked stem is read, corrected and written alongside, block by block,
    // with its output aligned the same way.
    void render (AudioOutput* out, bool keepLatency, const FrameFn& onFrame, const std::vector<LinkedStem>& linked = {});

    int latency() const noexcept { return latencySamples; }
    juce::int64 nonFiniteSamples() const noexcept { return nonFinite; }
    // Per linked stem of the last render, in order.
    const std::vector<juce::int64>& linkedNonFiniteSamples() const noexcept { return linkedNonFinite; }
    juce::int64 outputLength (bool keepLatency) const noexcept;

    ProgressFn progress;
    int passes = 1; // how many passes the progress spans

private:
    // Called on the file thread with each processed chunk, in order: stem 0 is the
    // analysed file, stem k the k-th linked one.
    using BlockSink = std::function<void (int stem, const juce::AudioBuffer<float>& processed, juce::int64 pos, int n)>;

    // A linked stem's own output path, driven by the events the analysed file's
    // blocks record.
    struct Follower
    {
        AudioInput* input = nullptr;
        int channels = 0;
        tonvel::Core core;
    };

    void prepare();
    void runPass (juce::int64 toProcess, const BlockSink& sink, const char* phase);
    void runSilentBlock();
    // Runs every follower over the block just processed, at `offset` in its chunk.
    void follow (std::vector<juce::AudioBuffer<float>>& linked, int offset);
    void drainFrames();

    AudioInput& input;
    const int block;
    const int channels;
    const double rate;

    int latencySamples = 0;
    int hopSamples = 0;
    juce::int64 processed = 0; // samples run since the last prepare
    juce::int64 nonFinite = 0;
    int passIndex = 0;

    juce::int64 frameCount = 0; // frames taken in this pass
    FrameFn frameSink;
    int chunkLength = 0;

    std::vector<std::unique_ptr<Follower>> followers; // during a render with linked stems
    std::vector<juce::int64> linkedNonFinite;
    std::vector<tonvel::ControlEvent> eventStorage;
    tonvel::ControlLog events;
    juce::MidiBuffer midi;
};

} // namespace tonvelapp
