// Cost of the engine on a bass line: nanoseconds per frame (one sample of every
// channel) and real-time factor (audio seconds per second of CPU).
#include "engine/dsp/Engine.h"

#include "Signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace
{

struct NullSink final : tonvel::FrameSink
{
    void publish (const tonvel::Frame& f) noexcept override { benchmark::DoNotOptimize (f); }
};

// About 20 s of a played line: notes of 250 ms at varied levels, short gaps.
std::vector<float> playedLine (double rate)
{
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 64; ++i)
        notes.push_back ({ 28 + (i * 5) % 17, -24.0 + (i % 4) * 3.0, 0.25, 0.05 });
    return testsig::bassLine (notes, rate);
}

// A new pitch every 100 ms without a gap: every hop of a note's first 280 ms is
// measured, the note meter's most expensive case.
std::vector<float> busyLine (double rate)
{
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 200; ++i)
        notes.push_back ({ 28 + (i * 7) % 24, -20.0 + (i % 3) * 2.0, 0.1, 0.0 });
    return testsig::bassLine (notes, rate);
}

struct Extras
{
    bool delta = false;
    bool curve = false; // a pitch curve over every pitch the lines play
    bool live = false;
};

void run (benchmark::State& state, const std::vector<float>& line, double rate, int channels, int block,
          Extras extras = {})
{
    // The right channel: the same line a little quieter and a few samples late.
    std::vector<float> right (line.size(), 0.0f);
    for (size_t i = 7; i < line.size(); ++i)
        right[i] = 0.8f * line[i - 7];
    const float* sources[2] = { line.data(), right.data() };
    std::vector<float> work[2] { std::vector<float> (static_cast<size_t> (block)), std::vector<float> (static_cast<size_t> (block)) };

    tonvel::Core core;
    tonvel::prepareEngine (core, rate);
    core.delta = extras.delta;
    core.live = extras.live;
    if (extras.curve)
        for (size_t n = 0; n < core.pitchOffsets.size(); ++n)
            core.pitchOffsets[n] = tonvel::usableOffset (static_cast<double> (n % 7) - 3.0);
    NullSink sink;
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + static_cast<size_t> (block) > line.size())
            pos = 0;
        float* chans[2] = { work[0].data(), work[1].data() };
        for (int c = 0; c < channels; ++c)
            std::memcpy (chans[c], sources[c] + pos, sizeof (float) * static_cast<size_t> (block));
        tonvel::processSamples (core, chans, channels, block, sink);
        benchmark::ClobberMemory();
        pos += static_cast<size_t> (block);
    }
    const double frames = static_cast<double> (state.iterations()) * block;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}

// Generated once per rate: the benchmark library calls each case several times.
const std::vector<float>& cached (std::vector<float> (*make) (double), double rate)
{
    static std::map<std::pair<void*, double>, std::vector<float>> lines;
    auto& line = lines[{ reinterpret_cast<void*> (make), rate }];
    if (line.empty())
        line = make (rate);
    return line;
}

// Arguments: rate, channels, block.
void engine (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    run (state, cached (playedLine, rate), rate, static_cast<int> (state.range (1)), static_cast<int> (state.range (2)));
}

void engineNoteEvery100ms (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    run (state, cached (busyLine, rate), rate, static_cast<int> (state.range (1)), static_cast<int> (state.range (2)));
}

// Delta listening on: the output blended per sample (compare with `engine` at the
// same arguments, which runs the plain loop).
void engineDelta (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    run (state, cached (playedLine, rate), rate, static_cast<int> (state.range (1)), static_cast<int> (state.range (2)),
         { true, false });
}

// A pitch curve set, and with Delta as well (compare with `engine` at the same arguments).
void engineCurve (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    run (state, cached (playedLine, rate), rate, static_cast<int> (state.range (1)), static_cast<int> (state.range (2)),
         { state.range (3) != 0, true });
}

// Live on (compare with `engine` at the same arguments).
void engineLive (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    run (state, cached (playedLine, rate), rate, static_cast<int> (state.range (1)), static_cast<int> (state.range (2)),
         { false, false, true });
}

} // namespace

BENCHMARK (engine)
    ->ArgNames ({ "rate", "ch", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 1, 2 }, { 32, 512, 4096 } });
BENCHMARK (engineNoteEvery100ms)->ArgNames ({ "rate", "ch", "block" })->Args ({ 48000, 2, 512 });
BENCHMARK (engineDelta)->ArgNames ({ "rate", "ch", "block" })->Args ({ 48000, 1, 512 })->Args ({ 48000, 2, 512 });
BENCHMARK (engineLive)->ArgNames ({ "rate", "ch", "block" })->Args ({ 44100, 1, 512 })->Args ({ 48000, 2, 512 })->Args ({ 48000, 2, 32 });
BENCHMARK (engineCurve)->ArgNames ({ "rate", "ch", "block", "delta" })->Args ({ 48000, 2, 512, 0 })->Args ({ 48000, 2, 512, 1 });
