// A host may cut the same stream into blocks of any size, even a different size on
// every call, and may run the engine for a while before the passage it exports. The
// output and the frames must not show either: bit for bit the same.
#include "engine/dsp/Engine.h"
#include "engine/dsp/Learning.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

using Channels = std::vector<std::vector<float>>;

struct Collect final : tonvel::FrameSink
{
    void publish (const tonvel::Frame& f) noexcept override { frames.push_back (f); }
    std::vector<tonvel::Frame> frames;
};

struct Render
{
    Channels output;
    std::vector<tonvel::Frame> frames;
};

// Loud and weak notes, repeats and gaps: every control moves, so every bell redesign shows.
std::vector<float> line (double rate, int variant)
{
    std::vector<testsig::BassNote> notes;
    const int pitches[] = { 28, 40, 33, 45, 31, 36, 52, 38 };
    for (int i = 0; i < 8; ++i)
    {
        const int k = (i + variant * 3) % 8;
        notes.push_back ({ pitches[k], -30.0 + (k % 4) * 5.0, 0.15 + (k % 3) * 0.05, k % 2 == 0 ? 0.06 : 0.0 });
    }
    return testsig::bassLine (notes, rate);
}

Channels input (double rate, int channels, int silentStart)
{
    Channels in { line (rate, 0) };
    if (channels == 2)
    {
        auto right = line (rate, 1);
        right.resize (in[0].size(), 0.0f);
        // The right channel joins late, so the analysis mix changes inside a block.
        std::fill_n (right.begin(), std::min<std::size_t> (right.size(), 1500), 0.0f);
        in.push_back (right);
    }
    for (auto& c : in)
        c.insert (c.begin(), static_cast<std::size_t> (silentStart), 0.0f);
    return in;
}

// Runs `chans` in blocks whose sizes cycle through `sizes`.
void run (tonvel::Core& core, Channels& chans, const std::vector<int>& sizes, Collect& sink)
{
    const int total = static_cast<int> (chans[0].size());
    float* ptrs[2] {};
    for (int pos = 0, b = 0; pos < total; b = (b + 1) % static_cast<int> (sizes.size()))
    {
        const int n = std::min (sizes[static_cast<std::size_t> (b)], total - pos);
        for (std::size_t c = 0; c < chans.size(); ++c)
            ptrs[c] = chans[c].data() + pos;
        tonvel::processSamples (core, ptrs, static_cast<int> (chans.size()), n, sink);
        pos += n;
    }
}

// A learn pass over the line, then the line again with the learned target.
Render render (double rate, int channels, const std::vector<int>& sizes)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, rate);
    Collect sink;

    auto pass = input (rate, channels, 0);
    tonvel::applyLearnCommand (core, tonvel::learnStart);
    run (core, pass, sizes, sink);
    const auto learned = tonvel::applyLearnCommand (core, tonvel::learnStop);
    EXPECT_EQ (learned.result, tonvel::resultLearned);
    core.target = learned.learnedTarget;
    core.autoTarget = false;

    Render r;
    r.output = input (rate, channels, 0);
    run (core, r.output, sizes, sink);
    r.frames = std::move (sink.frames);
    return r;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool sameFrames (const std::vector<tonvel::Frame>& a, const std::vector<tonvel::Frame>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.serial != y.serial || x.note != y.note || x.valid != y.valid || x.peak != y.peak || x.freq != y.freq
            || x.before != y.before || x.after != y.after || x.gain != y.gain || x.target != y.target)
            return false;
    }
    return true;
}

TEST (BlockPartition, OutputAndFramesAreTheSameForEveryPartition)
{
    const std::vector<std::vector<int>> partitions {
        { 1 }, { 7 }, { 100 }, { 1000 }, { 1023 }, { 16384 },
        { 512, 100, 33, 1000, 1, 7, 256 }, { 3, 4096, 17, 250, 1 },
    };
    struct Case
    {
        double rate;
        int channels;
    };
    for (const Case c : { Case { 44100.0, 1 }, Case { 48000.0, 2 }, Case { 96000.0, 2 }, Case { 22050.0, 1 } })
    {
        const auto reference = render (c.rate, c.channels, { 512 });
        ASSERT_FALSE (reference.frames.empty());
        for (const auto& sizes : partitions)
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch, first block " << sizes[0]
                                             << " of " << sizes.size() << " sizes");
            const auto got = render (c.rate, c.channels, sizes);
            for (std::size_t ch = 0; ch < got.output.size(); ++ch)
                EXPECT_TRUE (sameBits (got.output[ch], reference.output[ch])) << "channel " << ch;
            EXPECT_TRUE (sameFrames (got.frames, reference.frames));
        }
    }
}

// What a host runs before the passage (idle cycles of silence, a pre-roll) has no
// fixed length; with the timeline's position the passage still comes out the same.
TEST (BlockPartition, APassageOnTheTimelineIgnoresWhatRanBeforeIt)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            constexpr long long passageStart = 96000; // timeline samples
            auto pass = [&] (int idleSamples, const std::vector<int>& sizes) {
                tonvel::Core core;
                tonvel::prepareEngine (core, rate);
                Collect idleSink, sink;
                Channels idle (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (idleSamples), 0.0f));
                run (core, idle, { 64 }, idleSink);

                auto audio = input (rate, channels, 0);
                const int total = static_cast<int> (audio[0].size());
                float* ptrs[2] {};
                for (int pos = 0, b = 0; pos < total; b = (b + 1) % static_cast<int> (sizes.size()))
                {
                    const int n = std::min (sizes[static_cast<std::size_t> (b)], total - pos);
                    tonvel::alignToTimeline (core, passageStart + pos);
                    for (std::size_t c = 0; c < audio.size(); ++c)
                        ptrs[c] = audio[c].data() + pos;
                    tonvel::processSamples (core, ptrs, channels, n, sink);
                    pos += n;
                }
                return Render { audio, sink.frames };
            };

            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " ch");
            const auto reference = pass (0, { 1024 });
            for (const int idle : { 16, 1024, 777, 48000 })
            {
                const auto got = pass (idle, { 1024, 333 });
                for (std::size_t ch = 0; ch < got.output.size(); ++ch)
                    EXPECT_TRUE (sameBits (got.output[ch], reference.output[ch])) << idle << " idle samples, channel " << ch;
                EXPECT_TRUE (sameFrames (got.frames, reference.frames)) << idle << " idle samples";
            }

            // Without the timeline the grid starts wherever the stream did, which the test must be able to see.
            tonvel::Core core;
            tonvel::prepareEngine (core, rate);
            Collect sink;
            Channels shifted (static_cast<std::size_t> (channels), std::vector<float> (16, 0.0f));
            run (core, shifted, { 16 }, sink);
            sink.frames.clear();
            auto audio = input (rate, channels, 0);
            run (core, audio, { 1024 }, sink);
            EXPECT_FALSE (sameBits (audio[0], reference.output[0]));
        }
    }
}

} // namespace
