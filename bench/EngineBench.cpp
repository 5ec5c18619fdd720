// Real-time factor of the engine on a bass line: audio seconds per second of CPU.
#include "dsp/Engine.h"

#include "Signals.h"

#include <benchmark/benchmark.h>

namespace
{

struct NullSink final : tonvel::FrameSink
{
    void publish (const tonvel::Frame& f) noexcept override { benchmark::DoNotOptimize (f); }
};

void engineStereo (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int block = 512;
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 20; ++i)
        notes.push_back ({ 28 + (i * 5) % 17, -20.0 + (i % 3) * 3.0, 0.25, 0.05 });
    const auto line = testsig::bassLine (notes, rate);
    std::vector<float> left (line), right (line);

    tonvel::Core core;
    tonvel::prepareEngine (core, rate);
    NullSink sink;
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + block > line.size())
            pos = 0;
        float* chans[2] = { left.data() + pos, right.data() + pos };
        tonvel::processSamples (core, chans, 2, block, sink);
        pos += block;
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / rate,
                                                       benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (engineStereo)->Arg (44100)->Arg (48000)->Arg (96000);
