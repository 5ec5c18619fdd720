// The engine's fast paths against the plain computations they replace.
#include "engine/dsp/Difference.h"
#include "engine/dsp/Engine.h"
#include "engine/dsp/NoteMeter.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// processSamples needs somewhere to publish its frames; the tests using this compare only the
// audio.
struct NullSink final : tonvel::FrameSink
{
    void publish (const tonvel::Frame&) noexcept override {}
};

// Every kernel gives every lag exactly the scalar loop's sum, whatever group it falls in.
TEST (Kernels, DifferenceGroupsAreTheScalarSumBitForBit)
{
    // The furthest sample read is 239 + 216 = 455, well inside the 520 generated.
    const int window = 240, lags = 216;
    auto x = testsig::noise (window + lags + 64, 3, 0.4);
    const auto tone = testsig::sine (55.0, 0.3, 6000.0, static_cast<int> (x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += tone[i];

    // Indexed by lag directly; entry 0 stays unused because lags start at 1.
    std::vector<double> expected (lags + 1);
    for (int tau = 1; tau <= lags; ++tau)
    {
        double d = 0.0;
        for (int j = 0; j < window; ++j)
        {
            // The difference is rounded to float before it is squared in double. Subtracting in
            // double would change the last bits, and the comparison below is exact.
            const float diff = x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + tau)];
            d += static_cast<double> (diff) * static_cast<double> (diff);
        }
        expected[static_cast<size_t> (tau)] = d;
    }

    const auto kernels = tonvel::differenceKernels();
    ASSERT_FALSE (kernels.empty());
    // A kernel of size 1 at the end of the list can take whatever lags the wider groups leave
    // over.
    EXPECT_EQ (kernels.back().size, 1);
    for (const auto& k : kernels)
    {
        SCOPED_TRACE (k.size);
        // Room for one group, so a kernel wider than 64 lags would need a larger array.
        double out[64];
        // Only whole groups are run. A size of 16 would cover lags 1 to 208, since the next group
        // would end at 224, past the last expected sum.
        for (int first = 1; first + k.size - 1 <= lags; first += k.size)
        {
            k.group (x.data(), window, first, out);
            for (int l = 0; l < k.size; ++l)
                ASSERT_EQ (out[l], expected[static_cast<size_t> (first + l)]) << "lag " << first + l;
        }
    }
}

// The rotating phasors stay with the exact transform over the longest window.
TEST (Kernels, MeasurementMatchesTheDirectTransform)
{
    struct Case { double f; };
    for (const Case c : { Case { 28.0 }, Case { 41.2 }, Case { 55.0 }, Case { 98.0 }, Case { 240.0 }, Case { 370.0 } })
    {
        SCOPED_TRACE (c.f);
        tonvel::Core core;
        tonvel::prepareEngine (core, 48000.0);
        const double r = core.analysisRate;
        const auto x = testsig::noise (2048, 11, 0.3);
        // Written straight into the ring, without the anti-alias filter, so the noise reaches the
        // measurement unchanged.
        for (float v : x)
            core.history[static_cast<size_t> (core.historyPos++ & tonvel::historyMask)] = v;

        const int n = tonvel::measureWindowFor (c.f, r).length;
        const double omega = 2.0 * testsig::pi * c.f / r;
        double re[6] {}, im[6] {}, wsum = 0.0;
        // Highest harmonic counted, at most the fifth and below 1500 Hz: 370 Hz stops at 4 (1480
        // Hz), while 240 Hz reaches 5 (1200 Hz).
        int top = 1;
        for (int h = 2; h <= 5 && h * c.f < 1500.0; ++h)
            top = h;
        for (int k = 0; k < n; ++k)
        {
            // A Hann window sampled at half steps, so it is symmetric over the n samples and none
            // of its weights is zero.
            const double w = 0.5 - 0.5 * std::cos (2.0 * testsig::pi * (k + 0.5) / n);
            wsum += w;
            for (int h = 1; h <= top; ++h)
            {
                re[h] += w * tonvel::historyAt (core, k) * std::cos (h * omega * k);
                im[h] -= w * tonvel::historyAt (core, k) * std::sin (h * omega * k);
            }
        }
        // A sine of amplitude A sums to about A x wsum / 2, so the factor 4 turns the result into
        // A squared: 0.2 reads as 0.04.
        auto power = [&] (int h) { return 4.0 * (re[h] * re[h] + im[h] * im[h]) / (wsum * wsum); };
        double harmonics = 0.0;
        for (int h = 2; h <= top; ++h)
            harmonics += power (h);

        const auto p = tonvel::measurePowers (core, c.f);
        // The added 1e-12 matches the small floor that measurePowers carries in its results;
        // without it the relative bound could fail on weak powers.
        EXPECT_NEAR (p.fundamental, power (1) + 1e-12, 1e-9 * p.fundamental);
        EXPECT_NEAR (p.harmonics, harmonics + 1e-12, 1e-9 * p.harmonics);
    }
}

// Both channels run through one vector: swapping the inputs swaps the outputs
// exactly, and equal inputs give equal outputs, so no lane borrows from the other.
TEST (Kernels, StereoLanesStayApart)
{
    const double rate = 48000.0;
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back ({ 28 + i * 3, -18.0 + (i % 3) * 4.0, 0.2, 0.03 });
    const auto a = testsig::bassLine (notes, rate);
    auto b = testsig::noise (static_cast<int> (a.size()), 5, 0.05);
    // Half of the first line, 300 samples late and wrapped around, gives the channels related but
    // different content.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] += 0.5f * a[(i + 300) % a.size()];

    // The vectors come in by value because processSamples writes its output over its input; a and
    // b must stay intact for the later renders.
    auto render = [&] (std::vector<float> l, std::vector<float> r) {
        tonvel::Core core;
        tonvel::prepareEngine (core, rate);
        NullSink sink;
        for (size_t pos = 0; pos < l.size(); pos += 480)
        {
            const int n = static_cast<int> (std::min<size_t> (480, l.size() - pos));
            float* chans[2] = { l.data() + pos, r.data() + pos };
            tonvel::processSamples (core, chans, 2, n, sink);
        }
        return std::make_pair (l, r);
    };

    const auto ab = render (a, b);
    const auto ba = render (b, a);
    EXPECT_EQ (ab.first, ba.second);
    EXPECT_EQ (ab.second, ba.first);
    // Guards the two checks above: if both channels came out the same, swapping them would prove
    // nothing.
    EXPECT_NE (ab.first, ab.second);

    // equal channels analyse as the mono signal does, so the scalar mono path must agree to the bit
    const auto aa = render (a, a);
    EXPECT_EQ (aa.first, aa.second);
    std::vector<float> mono = a;
    {
        tonvel::Core core;
        tonvel::prepareEngine (core, rate);
        NullSink sink;
        for (size_t pos = 0; pos < mono.size(); pos += 480)
        {
            float* chans[1] = { mono.data() + pos };
            tonvel::processSamples (core, chans, 1, static_cast<int> (std::min<size_t> (480, mono.size() - pos)), sink);
        }
    }
    // Exact equality holds only if the mono path does its arithmetic in the same order and
    // precision as the stereo one.
    EXPECT_EQ (mono, aa.first);
}

} // namespace
