// The offline runner against the processor driven as a host drives it: the same
// output and frames from every setup, linked paths corrected sample for sample,
// planned events through the output path alone, and a stream's failure reported.

#include "DrainFrames.h"
#include "ProcessorFixture.h"
#include "Signals.h"

#include "engine/offline/OfflineRunner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// Planar audio in memory as the runner reads and writes it.
struct MemoryIn : tonvel::StreamIn
{
    // The planar channels are taken by value and moved in, so a test can hand the same line to
    // several streams and each keeps its own copy.
    explicit MemoryIn (std::vector<std::vector<float>> x) : audio (std::move (x)) {}
    int channelCount() const override { return static_cast<int> (audio.size()); }
    juce::int64 read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 pos, int n) override
    {
        // The check comes before any sample is copied, so a read that would reach past failAt
        // delivers nothing at all. A negative failAt, the default, turns the failure off.
        if (failAt >= 0 && pos + n > failAt)
            throw std::runtime_error ("the disk went away");
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto at = static_cast<size_t> (pos + i);
                // Positions past the end read as zeros, so a run may be longer than the line. The
                // end is taken from channel 0, which means all channels must have the same length.
                dest.setSample (ch, destStart + i, at < audio[0].size() ? audio[static_cast<size_t> (ch)][at] : 0.0f);
            }
        return 0;
    }
    std::vector<std::vector<float>> audio;
    juce::int64 failAt = -1;
};

struct MemoryOut : tonvel::StreamOut
{
    explicit MemoryOut (int channels) : audio (static_cast<size_t> (channels)) {}
    void write (const juce::AudioBuffer<float>& source, int start, int n) override
    {
        // Samples are appended without a position, so the audio is right only if the blocks arrive
        // in order. For the same reason a second run needs a fresh MemoryOut.
        for (size_t ch = 0; ch < audio.size(); ++ch)
            audio[ch].insert (audio[ch].end(), source.getReadPointer (static_cast<int> (ch), start),
                              source.getReadPointer (static_cast<int> (ch), start) + n);
    }
    std::vector<std::vector<float>> audio;
};

std::vector<std::vector<float>> stereoLine (double rate, float right)
{
    auto left = testsig::bassLine (testsig::unevenLine (1, 0.25, 0.05), rate);
    auto other = left;
    // The right channel is a scaled copy, so swapped channels would show as a difference in level.
    for (auto& v : other)
        v *= right;
    return { left, other };
}

} // namespace

TEST (OfflineRunner, LiveRunGivesTheHostsOutputAndFramesOnEveryPath)
{
    for (const int block : { 512, 100 })
    {
        SCOPED_TRACE (block);
        const double rate = 48000.0;
        const auto line = stereoLine (rate, 0.6f);

        // The host's way: blocks through processBlock, frames drained after each.
        auto host = makeProcessor (rate, 2, block);
        const auto hostOut = runThrough (*host, line, block);
        const auto hostFrames = drainFrames (*host);

        tonvel::OfflineRunner runner (2, rate, block);
        MemoryIn in (line), linked (line);
        MemoryOut out (2), linkedOut (2);
        tonvel::RunSetup setup;
        setup.paths = { { &in, &out }, { &linked, &linkedOut } };
        setup.length = static_cast<juce::int64> (line[0].size());
        setup.written = setup.length;
        std::vector<tonvel::Frame> frames;
        setup.onHop = [&] (const tonvel::HopFacts& h, juce::int64 k) {
            // Checked before the push, so the hop index must start at 0 and rise by one without
            // gaps or repeats.
            EXPECT_EQ (k, static_cast<juce::int64> (frames.size()));
            frames.push_back (h.frame);
        };
        runner.run (setup);

        // The length is rounded down to full blocks, since runThrough ends on a shorter block when
        // the line does not divide evenly: 1000 samples in blocks of 512 would leave 512 to
        // compare.
        const auto whole = line[0].size() / static_cast<size_t> (block) * static_cast<size_t> (block);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            ASSERT_GE (out.audio[ch].size(), whole);
            EXPECT_TRUE (std::equal (hostOut[ch].begin(), hostOut[ch].begin() + static_cast<long> (whole), out.audio[ch].begin()))
                << "analysed path, channel " << ch;
            EXPECT_TRUE (out.audio[ch] == linkedOut.audio[ch]) << "the same file linked gets the same corrections";
        }
        // The runner may deliver more frames than the host saw, but not fewer; this also keeps
        // frames[k] in range below.
        ASSERT_GE (frames.size(), hostFrames.size());
        for (size_t k = 0; k < hostFrames.size(); ++k)
            ASSERT_TRUE (frames[k].serial == hostFrames[k].serial && frames[k].before == hostFrames[k].before
                         && frames[k].gain == hostFrames[k].gain && frames[k].peak == hostFrames[k].peak)
                << "frame " << k;
    }
}

TEST (OfflineRunner, PlannedRunWithoutEventsGivesTheInputBackAlignedAndAStreamFailureStopsIt)
{
    const double rate = 44100.0;
    const int block = 256;
    tonvel::OfflineRunner runner (1, rate, block);
    const auto latency = runner.latency();
    auto x = testsig::bassLine ({ { 33, -18.0, 0.4, 0.1 }, { 40, -24.0, 0.3, 0.1 } }, rate);
    MemoryIn in ({ x });
    MemoryOut out (1);
    const std::vector<tonvel::ControlEvent> none;
    tonvel::RunSetup setup;
    setup.paths = { { &in, &out } };
    // This points at an empty list, which is not the same as null: the run is planned, with
    // nothing to apply. The list has to outlive the run.
    setup.planned = &none;
    setup.skip = latency;
    setup.written = static_cast<juce::int64> (x.size());
    // The skipped samples are added to the length so that the end of the line still gets out of
    // the delay. The input is read past its end for that, where MemoryIn gives zeros.
    setup.length = setup.skip + setup.written;
    runner.run (setup);
    EXPECT_TRUE (out.audio[0] == x) << "no correction: the delayed input, aligned";

    // The failure lies at sample 196608 of a run of 655360, so some reads can succeed first. The
    // same runner is used again, after a complete run.
    in.failAt = 3 * 65536;
    MemoryOut broken (1);
    setup.paths = { { &in, &broken } };
    setup.planned = nullptr;
    setup.length = setup.written = 10 * 65536;
    // The exception thrown inside read() has to come out of run() with its type kept.
    EXPECT_THROW (runner.run (setup), std::runtime_error);
}
