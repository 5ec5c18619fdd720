// The processor run over files instead of a host's buffers: the one driver of the
// engine for every offline job (a render, an analysis, linked stems, a learn pass,
// both passes of the whole-file mode). Each is a RunSetup of the same block loop.
// A path is any file through a run: the analysed one (paths[0]) or a linked stem,
// which takes the analysed one's corrections.
#pragma once

#include "engine/Control.h"
#include "engine/offline/Streams.h"
#include "engine/dsp/HopFacts.h"
#include "engine/dsp/ControlEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

class TonvelProcessor;

namespace tonvel
{

struct RunSetup
{
    std::vector<RunPath> paths; // paths[0] is the file the analysis hears
    juce::int64 length = 0;     // samples to run, rounded up to whole blocks
    juce::int64 skip = 0;       // output sample i is written at i - skip,
    juce::int64 written = 0;    // up to this many samples per output
    // Null: the live analysis of paths[0] drives it, and the linked stems through
    // the events its blocks record. Else these events drive every path's output
    // path alone, and nothing is analysed.
    const std::vector<ControlEvent>* planned = nullptr;
    // Every analysis hop, in order, numbered from the run's start. The run's thread.
    std::function<void (const HopFacts& hop, juce::int64 index)> onHop;
    // Share of this run done, after every chunk.
    std::function<void (double fraction)> progress;
};

class OfflineRunner
{
public:
    // A processor for streams of this layout, run in blocks of blockSize samples.
    // Throws std::runtime_error when the processor refuses the layout.
    OfflineRunner (int channels, double rate, int blockSize);
    ~OfflineRunner();

    Control& control() noexcept { return *facade; }
    const Control& control() const noexcept { return *facade; }

    // At the run's rate: the output's delay and the analysis hop, in samples.
    // The latency is what the processor reports now: a preset or Live set since the last
    // run already counts.
    int latency() const noexcept;
    int hopSamples() const noexcept { return hop; }
    double sampleRate() const noexcept { return rate; }
    int blockSize() const noexcept { return block; }

    // What the last run (or learn pass) started from: the processor's parameter
    // snapshot and harmonic offset (settingsOf).
    const Core& settings() const noexcept { return taken; }

    // Prepares the processor as a host does before playback, then runs the setup.
    // Returns how many input samples of each path were not numbers. Throws what
    // the streams throw, and std::runtime_error when frames or events were lost.
    std::vector<juce::int64> run (const RunSetup& setup);

    // A run over `length` samples of `input` in learn mode, stopped with a block of
    // silence after, as the window's LEARN and STOP do; when it learned, sets the
    // target and switches auto off, as the window does.
    LearnAnswer learn (StreamIn& input, juce::int64 length, const std::function<void (double)>& progress);

private:
    struct Loop;

    void prepare();
    std::vector<juce::int64> loop (const RunSetup& setup);
    // Plays the control events on the paths they drive over the block at `offset`
    // of the chunk; audio[firstPath] belongs to the first of them.
    void playEventPaths (Loop& run, std::vector<juce::AudioBuffer<float>>& audio, int offset, size_t firstPath);

    const int channels;
    const double rate;
    const int block;
    int chunkLength = 0;

    std::unique_ptr<TonvelProcessor> processor;
    std::unique_ptr<Control> facade;
    int hop = 0;
    Core taken;

    std::vector<HopFacts> hopRoom;
    std::vector<ControlEvent> eventRoom;
};

} // namespace tonvel
