// tonvel-render end to end, as a user runs it: generated stereo 48 kHz 24-bit
// bass recordings read, balanced and written (10 minutes alone, with the whole
// file heard first, with a linked stem, or analysed only; a batch of eight
// 3-minute takes). Wall-clock time, so the second thread and the batch's
// processes count as they do for the user.
#include "Signals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

constexpr int rate = 48000;
constexpr int seconds = 600;
constexpr int takeSeconds = 180;
constexpr int takes = 8;

void put (std::ofstream& out, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put (static_cast<char> ((value >> (8 * i)) & 0xff));
}

std::string tempPath (const std::string& name)
{
    return std::string (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "/tmp") + "/" + name;
}

// Writes a recording of `length` seconds; `shift` moves the line so takes differ.
void writeRecording (const std::string& p, int length, unsigned shift)
{
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 64; ++i)
        notes.push_back ({ 28 + (i * 5) % 17, -24.0 + (i % 4) * 3.0, 0.25, 0.05 });
    const auto line = testsig::bassLine (notes, rate);

    const unsigned frames = static_cast<unsigned> (rate) * static_cast<unsigned> (length);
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
        const float l = line[(i + shift) % line.size()];
        const float r = 0.8f * line[(i + shift + 7) % line.size()];
        for (float x : { l, r })
            put (out, static_cast<unsigned> (static_cast<int> (x * 8388607.0f)) & 0xffffff, 3);
    }
}

// Written once per run of the benchmark program.
const std::string& recording()
{
    static const std::string path = [] {
        const auto p = tempPath ("tonvel-bench-10min.wav");
        writeRecording (p, seconds, 0);
        return p;
    }();
    return path;
}

// The linked stem: another recording of the same length and rate.
const std::string& linkedRecording()
{
    static const std::string path = [] {
        const auto p = tempPath ("tonvel-bench-10min-linked.wav");
        writeRecording (p, seconds, 12345);
        return p;
    }();
    return path;
}

const std::vector<std::string>& batchTakes()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int k = 0; k < takes; ++k)
        {
            p.push_back (tempPath ("tonvel-bench-take" + std::to_string (k + 1) + ".wav"));
            writeRecording (p.back(), takeSeconds, static_cast<unsigned> (k) * 48013u);
        }
        return p;
    }();
    return paths;
}

std::string quoted (const std::string& s) { return "'" + s + "'"; }

bool run (benchmark::State& state, const std::string& command)
{
    if (std::system (command.c_str()) == 0)
        return true;
    state.SkipWithError ("tonvel-render failed");
    return false;
}

void renderTenMinutes (benchmark::State& state)
{
    const std::string in = recording();
    const std::string out = in.substr (0, in.size() - 4) + "-out.wav";
    const std::string command = std::string ("'") + TONVEL_RENDER_PATH + "' '" + in + "' '" + out
                                + "' --quiet --force --block " + std::to_string (state.range (0))
                                + (state.range (1) != 0 ? " --whole-file" : "");
    for (auto _ : state)
        if (! run (state, command))
            break;
    std::remove (out.c_str());
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * seconds,
                                                       benchmark::Counter::kIsRate);
}

// The same file analysed only: no audio written.
void analyzeTenMinutes (benchmark::State& state)
{
    const std::string command = quoted (TONVEL_RENDER_PATH) + " analyze " + quoted (recording()) + " --quiet";
    for (auto _ : state)
        if (! run (state, command))
            break;
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * seconds,
                                                       benchmark::Counter::kIsRate);
}

// The same file with one linked stem read, corrected and written alongside.
void renderTenMinutesLinked (benchmark::State& state)
{
    const std::string in = recording();
    const std::string out = in.substr (0, in.size() - 4) + "-out.wav";
    const std::string linkedOut = in.substr (0, in.size() - 4) + "-linked-out.wav";
    const std::string command = quoted (TONVEL_RENDER_PATH) + " " + quoted (in) + " " + quoted (out) + " --link "
                                + quoted (linkedRecording()) + " " + quoted (linkedOut) + " --quiet --force";
    for (auto _ : state)
        if (! run (state, command))
            break;
    std::remove (out.c_str());
    std::remove (linkedOut.c_str());
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * seconds,
                                                       benchmark::Counter::kIsRate);
}

// Eight 3-minute takes with --out-dir, N jobs.
void batchOfEight (benchmark::State& state)
{
    const auto dir = tempPath ("tonvel-bench-batch-out");
    std::filesystem::create_directories (dir);
    std::string command = quoted (TONVEL_RENDER_PATH) + " --out-dir "
                          + quoted (dir) + " -j " + std::to_string (state.range (0)) + " --quiet --force";
    for (const auto& take : batchTakes())
        command += " " + quoted (take);
    for (auto _ : state)
        if (! run (state, command))
            break;
    std::filesystem::remove_all (dir);
    const double files = static_cast<double> (state.iterations()) * takes;
    state.counters["files_per_minute"] = benchmark::Counter (files * 60.0, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter (files * takeSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (renderTenMinutes)
    ->ArgNames ({ "block", "whole" })
    ->Args ({ 512, 0 })
    ->Args ({ 512, 1 })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK (analyzeTenMinutes)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (3);
BENCHMARK (renderTenMinutesLinked)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (3);
BENCHMARK (batchOfEight)->ArgName ("jobs")->Arg (1)->Arg (2)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);
