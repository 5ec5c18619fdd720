// tonvel-render end to end, as a user runs it: a generated 10-minute stereo
// 48 kHz 24-bit bass recording read, balanced and written, in one pass or with
// the whole file heard first (two passes). Wall-clock time, so the second thread
// counts as it does for the user.
#include "Signals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

constexpr int rate = 48000;
constexpr int seconds = 600;

void put (std::ofstream& out, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put (static_cast<char> ((value >> (8 * i)) & 0xff));
}

// Writes the recording once per run of the benchmark program.
const std::string& recording()
{
    static const std::string path = [] {
        std::string p = std::string (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "/tmp")
                        + "/tonvel-bench-10min.wav";
        std::vector<testsig::BassNote> notes;
        for (int i = 0; i < 64; ++i)
            notes.push_back ({ 28 + (i * 5) % 17, -24.0 + (i % 4) * 3.0, 0.25, 0.05 });
        const auto line = testsig::bassLine (notes, rate);

        const unsigned frames = static_cast<unsigned> (rate) * seconds;
        std::ofstream out (p, std::ios::binary);
        out.write ("RIFF", 4);
        put (out, 36 + frames * 6, 4);
        out.write ("WAVEfmt ", 8);
        put (out, 16, 4);
        put (out, 1, 2);          // PCM
        put (out, 2, 2);          // channels
        put (out, rate, 4);
        put (out, rate * 6, 4);   // bytes per second
        put (out, 6, 2);          // bytes per frame
        put (out, 24, 2);
        out.write ("data", 4);
        put (out, frames * 6, 4);
        std::string block;
        for (unsigned i = 0; i < frames; ++i)
        {
            const float l = line[i % line.size()];
            const float r = 0.8f * line[(i + 7) % line.size()];
            for (float x : { l, r })
                put (out, static_cast<unsigned> (static_cast<int> (x * 8388607.0f)) & 0xffffff, 3);
        }
        return p;
    }();
    return path;
}

void renderTenMinutes (benchmark::State& state)
{
    const std::string in = recording();
    const std::string out = in.substr (0, in.size() - 4) + "-out.wav";
    const std::string command = std::string ("'") + TONVEL_RENDER_PATH + "' '" + in + "' '" + out
                                + "' --quiet --force --block " + std::to_string (state.range (0))
                                + (state.range (1) != 0 ? " --whole-file" : "");
    for (auto _ : state)
    {
        if (std::system (command.c_str()) != 0)
        {
            state.SkipWithError ("tonvel-render failed");
            break;
        }
    }
    std::remove (out.c_str());
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * seconds,
                                                       benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (renderTenMinutes)
    ->ArgNames ({ "block", "whole" })
    ->Args ({ 512, 0 })
    ->Args ({ 512, 1 })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (3);
