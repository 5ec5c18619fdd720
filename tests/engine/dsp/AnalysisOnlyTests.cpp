// An analysis whose output nobody hears runs without the output path, and must
// hear exactly what the whole engine hears: the same frames, the same tracker
// state behind them and the same recorded control events.

#include "engine/dsp/HopFacts.h"
#include "engine/dsp/Replay.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// What one run leaves behind, gathered over all its blocks in order, so two runs can be compared
// entry by entry.
struct Heard
{
    std::vector<tonvel::HopFacts> hops;
    std::vector<tonvel::ControlEvent> events;
};

// Feeds x block by block to run on a fresh core and gathers what the recorder and the control log
// caught. x is taken by value because processing writes into the samples; the caller's signal
// stays intact for the next run. The channels must be equally long, since x[0] alone sets the
// length.
template <typename Run>
Heard hear (std::vector<std::vector<float>> x, double rate, int block, Run run)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, rate);
    const int hopSamples = core.decimation * core.hop;
    // The recorder and the log write into buffers sized for a single block, so both are emptied
    // before each run and copied out after it.
    std::vector<tonvel::HopFacts> room (static_cast<size_t> (tonvel::HopRecorder::roomFor (block, hopSamples)));
    tonvel::HopRecorder recorder (core, room.data(), static_cast<int> (room.size()));
    std::vector<tonvel::ControlEvent> logRoom (static_cast<size_t> (tonvel::controlLogCapacity (core, block)));
    tonvel::ControlLog log { logRoom.data(), static_cast<int> (logRoom.size()) };
    // The core keeps a pointer to this local log, so the log has to stay alive for as long as
    // blocks are run.
    core.controlLog = &log;

    Heard heard;
    const auto channels = static_cast<int> (x.size());
    // A tail shorter than a block is dropped: with blocks of 4096, up to 4095 samples go unheard,
    // the same ones in both runs.
    for (size_t pos = 0; pos + static_cast<size_t> (block) <= x[0].size(); pos += static_cast<size_t> (block))
    {
        // With one channel both pointers name channel 0, and run is told the true count.
        float* ptrs[2] = { x[0].data() + pos, x[static_cast<size_t> (channels - 1)].data() + pos };
        recorder.clear();
        log.clear();
        run (core, ptrs, channels, block, recorder);
        for (int h = 0; h < recorder.size(); ++h)
            heard.hops.push_back (recorder[h]);
        heard.events.insert (heard.events.end(), log.events, log.events + log.count);
    }
    return heard;
}

} // namespace

TEST (AnalysisOnly, HearsWhatTheWholeEngineHears)
{
    struct Case
    {
        double rate;
        int channels;
        int block;
    };
    const Case cases[] = { { 48000.0, 2, 512 }, { 44100.0, 1, 100 }, { 96000.0, 2, 4096 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.channels) + " channels");
        const auto line = testsig::bassLine (testsig::unevenLine (1, 0.3, 0.05), c.rate);
        std::vector<std::vector<float>> x;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            x.push_back (line);
            // The second channel is quieter, so the two channels differ in level.
            for (auto& v : x.back())
                v *= ch == 0 ? 1.0f : 0.7f;
        }

        const auto whole = hear (x, c.rate, c.block, tonvel::processSamples);
        const auto analysed = hear (x, c.rate, c.block,
                                    [&] (tonvel::Core& core, float* const* ch, int n, int len, tonvel::FrameSink& sink) {
                                        tonvel::analyseSamples (core, ch, n, len, sink);
                                    });
        // Makes sure the comparison below has enough hops to mean something.
        ASSERT_GT (whole.hops.size(), 500u);
        // The loop indexes both lists by the whole engine's count, so unequal sizes must end the
        // test here.
        ASSERT_EQ (analysed.hops.size(), whole.hops.size());
        for (size_t k = 0; k < whole.hops.size(); ++k)
        {
            const auto& a = analysed.hops[k];
            const auto& w = whole.hops[k];
            // Compared without tolerance, as the analysis must not differ even in rounding. The
            // first differing hop ends the test.
            ASSERT_TRUE (a.frame.valid == w.frame.valid && a.frame.serial == w.frame.serial && a.frame.note == w.frame.note
                         && a.frame.freq == w.frame.freq && a.frame.before == w.frame.before && a.frame.after == w.frame.after
                         && a.frame.gain == w.frame.gain && a.frame.target == w.frame.target && a.frame.peak == w.frame.peak
                         && a.noteSerial == w.noteSerial && a.candidate == w.candidate && a.misses == w.misses
                         && a.measures == w.measures && a.fundPower == w.fundPower && a.harmPower == w.harmPower)
                << "hop " << k;
        }
        // Guards the indexing below; after it, each differing event is reported rather than just
        // the first.
        ASSERT_EQ (analysed.events.size(), whole.events.size());
        for (size_t k = 0; k < whole.events.size(); ++k)
            EXPECT_TRUE (analysed.events[k].sample == whole.events[k].sample
                         && analysed.events[k].ctrl.fundDb == whole.events[k].ctrl.fundDb
                         && analysed.events[k].ctrl.harmDb == whole.events[k].ctrl.harmDb
                         && analysed.events[k].ctrl.freq == whole.events[k].ctrl.freq)
                << "event " << k;
    }
}
