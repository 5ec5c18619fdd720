// The output path driven by recorded control events must be the live output path:
// the same blocks replayed with the events the live run recorded give the same
// samples to the last bit.
#include "engine/dsp/Engine.h"
#include "engine/dsp/Replay.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

namespace
{

using Channels = std::vector<std::vector<float>>;

struct NoFrames final : tonvel::FrameSink
{
    void publish (const tonvel::Frame&) noexcept override {}
};

struct Case
{
    const char* name;
    double rate;
    int channels;
    std::vector<int> blocks; // sizes used in turn, none a multiple of the others
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

// Weak and loud notes, repeats and gaps: the controls move on most hops.
Channels input (const Case& c)
{
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 10; ++i)
        notes.push_back ({ 28 + (i * 5) % 14, -30.0 + (i % 3) * 8.0, 0.15 + (i % 4) * 0.04, (i % 3) * 0.03 });
    Channels in { testsig::bassLine (notes, c.rate) };
    if (c.channels == 2)
    {
        // the right channel: the line a little late and quieter, under some hiss
        const auto hiss = testsig::noise (static_cast<int> (in[0].size()), 3, 0.002);
        std::vector<float> right (in[0].size(), 0.0f);
        for (size_t i = 11; i < right.size(); ++i)
            right[i] = 0.6f * in[0][i - 11] + hiss[i];
        in.push_back (right);
    }
    return in;
}

// Calls f (pos, n) for each block of the case's segmentation over total samples.
template <typename F>
void forEachBlock (const Case& c, int total, F&& f)
{
    for (int pos = 0, b = 0; pos < total; b = (b + 1) % static_cast<int> (c.blocks.size()))
    {
        const int n = std::min (c.blocks[static_cast<size_t> (b)], total - pos);
        f (pos, n);
        pos += n;
    }
}

class ReplayMatchesLive : public testing::TestWithParam<Case>
{
};

TEST_P (ReplayMatchesLive, BitForBitWithTheSameBlocks)
{
    const auto& c = GetParam();
    const Channels dry = input (c);
    const int total = static_cast<int> (dry[0].size());
    const int largest = *std::max_element (c.blocks.begin(), c.blocks.end());

    tonvel::Core live;
    tonvel::prepareEngine (live, c.rate);
    std::vector<tonvel::ControlEvent> storage (static_cast<size_t> (tonvel::controlLogCapacity (live, largest)));
    tonvel::ControlLog log { storage.data(), static_cast<int> (storage.size()) };
    live.controlLog = &log;

    tonvel::Core out;
    tonvel::prepareOutput (out, c.rate);

    Channels liveOut = dry, replayOut = dry;
    NoFrames sink;
    long long events = 0, lastSample = -1;
    bool ordered = true;
    forEachBlock (c, total, [&] (int pos, int n) {
        float* a[2] {};
        float* b[2] {};
        for (int ch = 0; ch < c.channels; ++ch)
        {
            a[ch] = liveOut[static_cast<size_t> (ch)].data() + pos;
            b[ch] = replayOut[static_cast<size_t> (ch)].data() + pos;
        }
        log.clear();
        tonvel::processSamples (live, a, c.channels, n, sink);
        ASSERT_FALSE (log.overflowed) << "block of " << n << " at " << pos;
        for (int k = 0; k < log.count; ++k)
        {
            const long long s = storage[static_cast<size_t> (k)].sample;
            ordered = ordered && s > lastSample && s >= pos && s < pos + n;
            lastSample = s;
        }
        events += log.count;
        tonvel::playControls (out, storage.data(), log.count, b, c.channels, n);
    });

    EXPECT_TRUE (ordered) << "events out of order or outside their block";
    EXPECT_GT (events, total / (live.decimation * live.hop) - 2) << "about one event per hop";

    for (int ch = 0; ch < c.channels; ++ch)
    {
        const auto& l = liveOut[static_cast<size_t> (ch)];
        const auto& r = replayOut[static_cast<size_t> (ch)];
        const auto firstDiff = std::mismatch (l.begin(), l.end(), r.begin()).first - l.begin();
        EXPECT_EQ (firstDiff, total) << "channel " << ch << " differs from sample " << firstDiff;
        EXPECT_EQ (std::memcmp (l.data(), r.data(), l.size() * sizeof (float)), 0) << "channel " << ch;

        // The fixture must make the bells work, or identical outputs prove nothing.
        const auto& d = dry[static_cast<size_t> (ch)];
        const int lat = live.latency;
        double moved = 0.0;
        for (int i = lat; i < total; ++i)
            moved = std::max (moved, std::abs (static_cast<double> (l[static_cast<size_t> (i)])
                                               - d[static_cast<size_t> (i - lat)]));
        EXPECT_GT (moved, 1.0e-3) << "channel " << ch << ": the corrections did nothing";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ReplayMatchesLive,
                          testing::Values (Case { "mono44k", 44100.0, 1, { 511, 1, 97, 1000, 33 } },
                                           Case { "stereo48k", 48000.0, 2, { 37, 512, 3, 1501, 255 } },
                                           Case { "stereo96k", 96000.0, 2, { 4097, 129, 7 } },
                                           Case { "mono8k", 8000.0, 1, { 241, 239, 1 } }),
                          [] (const testing::TestParamInfo<Case>& c) { return std::string (c.param.name); });

// An event's instant is a sample of the whole stream, whatever the blocks are:
// one event replayed in blocks of any size moves the output at the same sample.
TEST (Replay, EventInstantIsCountedOverAllBlocks)
{
    constexpr double rate = 48000.0;
    const auto dry = testsig::sine (60.0, 0.3, rate, 12000);
    const tonvel::ControlEvent events[] = { { 5000, { 6.0, -3.0, 60.0 } } };

    auto replay = [&] (int block, bool withEvent) {
        tonvel::Core out;
        tonvel::prepareOutput (out, rate);
        auto y = dry;
        for (int pos = 0; pos < static_cast<int> (y.size()); pos += block)
        {
            const int n = std::min (block, static_cast<int> (y.size()) - pos);
            float* ch[1] = { y.data() + pos };
            // Each block is handed the events that belong to it, as a renderer does.
            const bool here = withEvent && events[0].sample >= pos && events[0].sample < pos + n;
            tonvel::playControls (out, events, here ? 1 : 0, ch, 1, n);
        }
        return y;
    };

    const auto plain = replay (12000, false);
    const auto whole = replay (12000, true);
    const auto changed = std::mismatch (plain.begin(), plain.end(), whole.begin()).first - plain.begin();
    // Redesigns run every 16 samples from a block's start: the first one from the event on shows it.
    EXPECT_GE (changed, 5000);
    EXPECT_LT (changed, 5000 + 16);

    for (const int block : { 1, 16, 100, 4999, 5000, 5001 })
    {
        const auto y = replay (block, true);
        const auto at = std::mismatch (plain.begin(), plain.end(), y.begin()).first - plain.begin();
        EXPECT_GE (at, 5000) << "block " << block;
        EXPECT_LT (at, 5000 + 16) << "block " << block;
    }
}

} // namespace
