// How the analysis hears two input channels: a mono source on a stereo input (the
// other channel digital silence) at its true level, a real stereo bass as (L + R) / 2.
#include "DrainFrames.h"
#include "ProcessorFixture.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{

struct Heard
{
    std::vector<std::vector<float>> out;
    std::vector<float> before; // measured weight minus target, every valid hop (dB)
};

Heard listen (const std::vector<std::vector<float>>& in, int block)
{
    auto p = makeProcessor (44100.0, static_cast<int> (in.size()), block);
    setParam (*p, "auto", 0.0f); // a fixed target, so the correction follows the measured level
    Heard h;
    juce::MidiBuffer midi;
    const int total = static_cast<int> (in[0].size());
    const int numCh = static_cast<int> (in.size());
    juce::AudioBuffer<float> buffer (numCh, block);
    h.out.assign (in.size(), {});
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        buffer.setSize (numCh, n, false, false, true);
        for (int c = 0; c < numCh; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data() + pos, n);
        p->processBlock (buffer, midi);
        for (int c = 0; c < numCh; ++c)
            h.out[(size_t) c].insert (h.out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
        drainFrames (*p, [&h] (const tonvel::Frame& f) {
            if (f.valid)
                h.before.push_back (f.before);
        });
    }
    return h;
}

double mean (const std::vector<float>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); }

TEST (MonoSource, OnAStereoInputIsMeasuredAsOnAMonoInputWhileRealStereoKeepsTheMix)
{
    const auto bass = testsig::bassLine ({ { 33, -14.0, 0.4, 0.05 }, { 28, -20.0, 0.4, 0.05 }, { 36, -11.0, 0.4, 0.05 },
                                           { 33, -16.0, 0.4, 0.05 }, { 40, -22.0, 0.4, 0.05 } }, 44100.0);
    auto scaled = [&] (float gain) {
        auto x = bass;
        for (auto& s : x)
            s *= gain;
        return x;
    };

    // gains of the left and right channel; what the analysis should hear, relative to the bass
    struct Case { const char* name; float left, right; double heardDb; };
    const Case cases[] = {
        { "bass left, right silent", 1.0f, 0.0f, 0.0 },
        { "bass right, left silent", 0.0f, 1.0f, 0.0 },
        { "the same bass on both", 1.0f, 1.0f, 0.0 },
        { "real stereo, right 6 dB down", 1.0f, 0.5f, 20.0 * std::log10 (0.75) },
        { "real stereo, left 12 dB down", 0.25f, 1.0f, 20.0 * std::log10 (0.625) },
    };

    for (int block : { 1, 64, 512 })
    {
        const auto mono = listen ({ bass }, block);
        ASSERT_GT (mono.before.size(), 100u);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", block " << block);
            const auto stereo = listen ({ scaled (c.left), scaled (c.right) }, block);
            ASSERT_EQ (stereo.before.size(), mono.before.size());
            EXPECT_NEAR (mean (stereo.before) - mean (mono.before), c.heardDb, 0.1);

            // Heard at its true level, a mono source comes out exactly as on a mono input.
            if (c.heardDb == 0.0)
            {
                for (size_t ch = 0; ch < 2; ++ch)
                    if ((ch == 0 ? c.left : c.right) == 1.0f)
                    {
                        EXPECT_TRUE (stereo.out[ch] == mono.out[0]) << "channel " << ch;
                    }
            }
        }
    }
}

} // namespace
