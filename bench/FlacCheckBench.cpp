// Checking and reading a FLAC file whose frames are damaged: 60 s at 8 kHz in
// the smallest frames FLAC allows (16 samples, 30 000 frames, 0.8 MB), intact
// and with every second frame's CRC broken. The check finds the damaged frames
// before a render starts; reading then decodes the intact ones around them. The
// counter is the real-time factor (seconds of audio per second).
#include "FlacFixture.h"

#include "app/files/AudioIO.h"
#include "app/files/FlacCheck.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{

constexpr unsigned rate = 8000;
constexpr size_t seconds = 60;

juce::File fixture (bool damaged)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (damaged ? "tonvel-bench-damaged.flac" : "tonvel-bench-intact.flac");
    auto e = flactest::encode (rate, 1, 16, 16, rate * seconds);
    if (damaged)
        for (size_t f = 1; f < e.frameCount(); f += 2)
            flactest::breakCrc (e, f);
    flactest::writeTo (e, file.getFullPathName().toStdString());
    return file;
}

void setRealTime (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (seconds) * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_FlacCheck (benchmark::State& state)
{
    const auto file = fixture (state.range (0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (tonvelapp::damagedFlacFrames (file, rate));
    setRealTime (state);
    file.deleteFile();
}
BENCHMARK (BM_FlacCheck)->ArgName ("damaged")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Opening (the scan, the check) and reading the whole file as a render does.
void BM_FlacOpenAndRead (benchmark::State& state)
{
    const auto file = fixture (state.range (0) != 0);
    juce::AudioBuffer<float> buffer (1, 16384);
    for (auto _ : state)
    {
        tonvelapp::AudioInput in (file);
        for (juce::int64 pos = 0; pos < in.length(); pos += buffer.getNumSamples())
            in.read (buffer, 0, pos, buffer.getNumSamples());
        benchmark::DoNotOptimize (buffer.getSample (0, 0));
    }
    setRealTime (state);
    file.deleteFile();
}
BENCHMARK (BM_FlacOpenAndRead)->ArgName ("damaged")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
