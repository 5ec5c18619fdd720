// Whatever a host does (calls out of order, broken values, odd rates and block
// sizes), the output stays finite and processing comes back to normal.
#include "ProcessorFixture.h"
#include "engine/Control.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{

using Channels = std::vector<std::vector<float>>;

constexpr float inf = std::numeric_limits<float>::infinity();

TonvelProcessor& withStereoLayout (TonvelProcessor& p)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    return p;
}

// Runs the channels through in the given block sizes, cycled; a 0 in the pattern is an
// empty block between the others.
Channels render (TonvelProcessor& p, Channels chans, std::vector<int> pattern)
{
    juce::MidiBuffer midi;
    const int total = static_cast<int> (chans[0].size());
    const int numCh = static_cast<int> (chans.size());
    juce::AudioBuffer<float> buffer (numCh, 8192);
    size_t step = 0;
    for (int pos = 0; pos < total; ++step)
    {
        const int n = std::min (pattern[step % pattern.size()], total - pos);
        buffer.setSize (numCh, n, false, false, true);
        for (int c = 0; c < numCh; ++c)
            buffer.copyFrom (c, 0, chans[(size_t) c].data() + pos, n);
        p.processBlock (buffer, midi);
        for (int c = 0; c < numCh; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, chans[(size_t) c].data() + pos);
        pos += n;
    }
    return chans;
}

int countNonFinite (const Channels& chans)
{
    int n = 0;
    for (const auto& c : chans)
        for (float x : c)
            n += ! std::isfinite (x);
    return n;
}

int countBitDifferences (const Channels& a, const Channels& b)
{
    int n = 0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            n += std::memcmp (&a[c][i], &b[c][i], sizeof (float)) != 0;
    return n;
}

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (to - from) + 1e-30);
}

Channels bassOnBoth (double rate, int rounds)
{
    std::vector<testsig::BassNote> notes;
    for (int r = 0; r < rounds; ++r)
    {
        notes.push_back ({ 33, -12.0, 0.3, 0.05 });
        notes.push_back ({ 40, -26.0, 0.3, 0.05 });
    }
    const auto line = testsig::bassLine (notes, rate);
    return { line, line };
}

TEST (Misbehaviour, AnyRateFromOneHertzTo768kHzGivesFiniteOutputAtTheReportedLatency)
{
    // Below 8 kHz the analysis cannot work: the audio only passes through the delay.
    struct Case { double rate; bool analysed; };
    const Case cases[] = { { 1.0, false }, { 7.0, false }, { 50.0, false }, { 99.0, false }, { 100.0, false },
                           { 1000.0, false }, { 4000.0, false }, { 7999.0, false }, { 8000.0, true },
                           { 11025.0, true }, { 22050.0, true }, { 44100.0, true }, { 96000.0, true },
                           { 192000.0, true }, { 384000.0, true }, { 768000.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TonvelProcessor p;
        withStereoLayout (p).setRateAndBufferSizeDetails (c.rate, 0);
        p.prepareToPlay (c.rate, 0);
        const int latency = static_cast<int> (std::lround (0.08 * c.rate));
        EXPECT_EQ (p.getLatencySamples(), latency);

        const int total = 2 * latency + 3000;
        const Channels in { testsig::noise (total, 3u), testsig::noise (total, 4u) };
        const auto out = render (p, in, { 1, 0, 1, 7, 1000 });
        EXPECT_EQ (countNonFinite (out), 0);
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                mismatches += i < latency ? out[(size_t) ch][(size_t) i] != 0.0f
                                          : out[(size_t) ch][(size_t) i] != in[(size_t) ch][(size_t) (i - latency)];
        if (c.analysed)
        {
            // corrections are held to the 6 dB maximum
            EXPECT_NEAR (rmsDb (out[0], (size_t) latency, (size_t) total), rmsDb (in[0], 0, (size_t) (total - latency)), 6.0);
        }
        else
        {
            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST (Misbehaviour, RatesThatAreNoRatesPassTheAudioThroughUntouched)
{
    for (double rate : { 0.0, -48000.0, (double) NAN, (double) INFINITY, 1.0e12 })
    {
        SCOPED_TRACE (rate);
        TonvelProcessor p;
        withStereoLayout (p).prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), 0);
        const Channels in { testsig::noise (2000, 5u), testsig::noise (2000, 6u) };
        EXPECT_EQ (countBitDifferences (render (p, in, { 512 }), in), 0);
    }
}

// A parameter value a host should never send is read as the default (NaN) or as the
// nearest end of the range, whichever path it came by; once the value is right again
// the output is exactly what it would have been with that reading.
TEST (Misbehaviour, BrokenParameterValuesReadAsDefaultOrNearestEdge)
{
    enum class Path { hostNormalised, rawValue };
    enum class Reading { defaults, top, bottom };
    struct Case { const char* name; Path path; float value; Reading reading; };
    const Case cases[] = {
        { "host sends NaN", Path::hostNormalised, NAN, Reading::defaults },
        { "host sends +inf", Path::hostNormalised, inf, Reading::top },
        { "host sends -inf", Path::hostNormalised, -inf, Reading::bottom },
        { "host sends 1e30", Path::hostNormalised, 1.0e30f, Reading::top },
        { "host sends -1e30", Path::hostNormalised, -1.0e30f, Reading::bottom },
        { "raw NaN", Path::rawValue, NAN, Reading::defaults },
        { "raw +inf", Path::rawValue, inf, Reading::top },
        { "raw -1e9", Path::rawValue, -1.0e9f, Reading::bottom },
    };
    const double rate = 44100.0;
    const auto line = bassOnBoth (rate, 6);
    const size_t half = line[0].size() / 2;
    const Channels first { { line[0].begin(), line[0].begin() + (long) half }, { line[1].begin(), line[1].begin() + (long) half } };
    const Channels second { { line[0].begin() + (long) half, line[0].end() }, { line[1].begin() + (long) half, line[1].end() } };

    auto setAll = [] (TonvelProcessor& p, auto valueOf) {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (valueOf (*dynamic_cast<juce::RangedAudioParameter*> (param)));
    };
    auto defaults = [] (juce::RangedAudioParameter& r) { return r.getDefaultValue(); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto broken = makeProcessor (rate, 2, 512);
        if (c.path == Path::hostNormalised)
            setAll (*broken, [&] (juce::RangedAudioParameter&) { return c.value; });
        else
            for (const auto& row : tonvel::paramTable)
                tonvel::Control (*broken).parameterState().getRawParameterValue (row.id)->store (c.value);

        auto sound = makeProcessor (rate, 2, 512);
        setAll (*sound, [&] (juce::RangedAudioParameter& r) {
            return c.reading == Reading::defaults ? r.getDefaultValue() : c.reading == Reading::top ? 1.0f : 0.0f;
        });

        const auto brokenFirst = render (*broken, first, { 512 });
        const auto soundFirst = render (*sound, first, { 512 });
        EXPECT_EQ (countNonFinite (brokenFirst), 0);
        EXPECT_EQ (countBitDifferences (brokenFirst, soundFirst), 0);

        setAll (*broken, defaults);
        setAll (*sound, defaults);
        const auto brokenSecond = render (*broken, second, { 512 });
        EXPECT_EQ (countNonFinite (brokenSecond), 0);
        EXPECT_EQ (countBitDifferences (brokenSecond, render (*sound, second, { 512 })), 0);
    }
}

// Calls out of the usual order and block sizes hosts should not use: the output is
// finite throughout and, once the host behaves, the same as from a processor that went
// through the well-behaved version of the same history (what was learned about the
// notes survives a prepareToPlay, so a fresh processor is no reference).
TEST (Misbehaviour, OddCallOrdersAndBlockSizesThenNormalProcessing)
{
    const double rate = 48000.0;
    const auto line = bassOnBoth (rate, 4);
    using Step = std::function<Channels (TonvelProcessor&, const Channels&)>; // returns what came out
    // corrections are held to the 6 dB maximum, so the level cannot move further
    const auto levelKept = [] (const Channels& in, const Channels& out) {
        EXPECT_NEAR (rmsDb (out[0], 3840, out[0].size()), rmsDb (in[0], 0, in[0].size() - 3840), 6.0);
    };
    const auto wellPrepared = [] (TonvelProcessor& p, const Channels& in) {
        p.prepareToPlay (48000.0, 512);
        return render (p, in, { 512 });
    };
    struct Case
    {
        const char* name;
        Step misbehave, behave;
        std::function<void (const Channels& in, const Channels& out)> check;
        float tolerance; // afterwards, against the well-behaved history
    };
    const Case cases[] = {
        { "blocks before the first prepareToPlay pass the audio through unchanged",
          [] (TonvelProcessor& p, const Channels& in) { return render (p, in, { 1, 0, 333, 4096 }); },
          [] (TonvelProcessor&, const Channels& in) { return in; },
          [] (const Channels& in, const Channels& out) { EXPECT_EQ (countBitDifferences (in, out), 0); }, 0.0f },
        // the bells are redesigned every 16 samples from the start of a block, so
        // single-sample blocks correct a little differently
        { "prepared with block size 0, then blocks of 0 and 1 samples",
          [] (TonvelProcessor& p, const Channels& in) {
              p.prepareToPlay (48000.0, 0);
              return render (p, in, { 0, 1 });
          },
          wellPrepared, levelKept, 2.0e-3f },
        { "blocks far longer than announced",
          [] (TonvelProcessor& p, const Channels& in) {
              p.prepareToPlay (48000.0, 16);
              return render (p, in, { 8192 });
          },
          wellPrepared, levelKept, 0.0f },
        { "prepared at 1 Hz, then at 768 kHz",
          [] (TonvelProcessor& p, const Channels& in) {
              p.prepareToPlay (1.0, 512);
              auto out = render (p, in, { 512 });
              p.prepareToPlay (768000.0, 512);
              render (p, in, { 512 });
              return out;
          },
          [] (TonvelProcessor& p, const Channels& in) {
              p.prepareToPlay (768000.0, 512);
              render (p, in, { 512 });
              return in;
          },
          [] (const Channels& in, const Channels& out) { EXPECT_EQ (countBitDifferences (in, out), 0); }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TonvelProcessor p, reference;
        const auto out = c.misbehave (withStereoLayout (p), line);
        EXPECT_EQ (countNonFinite (out), 0);
        c.check (line, out);
        c.behave (withStereoLayout (reference), line);

        // Then the host does it right.
        const auto after = wellPrepared (p, line);
        EXPECT_EQ (countNonFinite (after), 0);
        const auto expected = wellPrepared (reference, line);
        float worst = 0.0f;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < after[ch].size(); ++i)
                worst = std::max (worst, std::abs (after[ch][i] - expected[ch][i]));
        EXPECT_LE (worst, c.tolerance);
        levelKept (line, after);
    }
}

} // namespace
