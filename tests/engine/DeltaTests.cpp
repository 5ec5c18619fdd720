// Delta listening: the processed output minus the delayed input, its crossfades with
// the processed output and Listen Before, and Delta in the saved state.
#include "AllocationCounter.h"
#include "engine/Control.h"
#include "engine/state/StateBlob.h"
#include "ProcessorFixture.h"
#include "Signals.h"
#include "StateBlobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Compares the bits, not the values: 0.0 and -0.0 count as different, and a NaN equals itself when
// its bits are the same.
bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

using Channels = std::vector<std::vector<float>>;

// A line the bells do correct: two pitches 12 dB apart, twice.
Channels correctedLine (double rate, int channels)
{
    const auto line = testsig::bassLine ({ { 33, -12.0, 0.4, 0.05 }, { 40, -24.0, 0.4, 0.05 },
                                           { 33, -12.0, 0.4, 0.05 }, { 40, -24.0, 0.4, 0.05 } }, rate);
    Channels in { line };
    if (channels == 2)
    {
        in.push_back (std::vector<float> (line.size(), 0.0f));
        // The right channel is the left at 0.7 and 5 samples late, its first 5 samples silent, so
        // swapped channels cannot pass for each other.
        for (size_t i = 5; i < line.size(); ++i)
            in[1][i] = 0.7f * line[i - 5];
    }
    return in;
}

enum class Listen { processed, before, delta };

// Plays the input through a fresh processor with one choice in force from the first block. The
// output is as long as the input and still carries the latency, so two renders line up index by
// index. Any fade the choice starts takes 240 samples at 48 kHz and ends within the 3840 samples
// of delay, before the line is heard.
Channels render (const Channels& in, double rate, int block, Listen listen)
{
    auto p = makeProcessor (rate, static_cast<int> (in.size()), block);
    setParam (*p, "before", listen == Listen::before ? 1.0f : 0.0f);
    tonvel::Control (*p).setDelta (listen == Listen::delta);
    return runThrough (*p, in, block);
}

// The two references are rendered once, at 512 samples, and Delta at each block size is held
// against them, so this also fails if the block size changes the processing itself.
TEST (Delta, IsTheProcessedOutputMinusListenBeforeSampleForSampleAtAnyBlockSize)
{
    const double rate = 48000.0;
    for (int channels : { 1, 2 })
    {
        const auto in = correctedLine (rate, channels);
        const auto processed = render (in, rate, 512, Listen::processed);
        const auto before = render (in, rate, 512, Listen::before);
        // Remembers the largest Delta sample, since a Delta of plain zeros would also match if
        // processed and before were the same.
        double largest = 0.0;
        for (int block : { 1, 7, 64, 512, 4096 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, block " << block);
            const auto delta = render (in, rate, block, Listen::delta);
            int mismatches = 0;
            for (size_t c = 0; c < in.size(); ++c)
                for (size_t i = 0; i < in[c].size(); ++i)
                {
                    mismatches += ! bitEqual (delta[c][i], processed[c][i] - before[c][i]);
                    largest = std::max (largest, static_cast<double> (std::abs (delta[c][i])));
                }
            EXPECT_EQ (mismatches, 0);
        }
        // What Tonvel changes on this line is well above rounding.
        EXPECT_GT (largest, 1e-2) << channels << " channels";
    }
}

TEST (Delta, ListenBeforeAndHostBypassWinOverIt)
{
    const double rate = 44100.0;
    const auto in = correctedLine (rate, 2);
    struct Case
    {
        const char* name;
        bool before;
        Mode mode;
    };
    for (const auto& c : { Case { "Listen Before", true, Mode::normal }, Case { "host bypass", false, Mode::bypassed } })
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor (rate, 2, 256);
        const auto latency = static_cast<size_t> (p->getLatencySamples());
        setParam (*p, "before", c.before ? 1.0f : 0.0f);
        tonvel::Control (*p).setDelta (true);
        const auto out = runThrough (*p, in, 256, c.mode);
        int mismatches = 0;
        // Output sample i is input sample i - latency, so the comparison starts at the latency,
        // where the first input sample comes out.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = latency; i < in[ch].size(); ++i)
                mismatches += ! bitEqual (out[ch][i], in[ch][i - latency]);
        EXPECT_EQ (mismatches, 0);
    }
}

// Delta and Listen Before switched while the line plays, at sample positions every
// block size below divides.
struct Switch
{
    int at;
    bool delta, before;
    Listen settled; // what the output is once the crossfade is over
    bool faded;     // false: Listen Before alone switches at once, as it always has
};

// Like render, but with the switches thrown between blocks. They must be sorted by position, as
// next only moves forward, and each position must be a multiple of the block size: with blocks of
// 512 a switch at 1000 would wait until 1024.
Channels renderSwitched (const Channels& in, double rate, int block, const std::vector<Switch>& switches)
{
    auto p = makeProcessor (rate, static_cast<int> (in.size()), block);
    tonvel::Control control (*p);
    auto out = in;
    const int total = static_cast<int> (in[0].size());
    const int numCh = static_cast<int> (in.size());
    juce::AudioBuffer<float> buffer (numCh, block);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int pos = 0; pos < total; pos += block)
    {
        for (; next < switches.size() && switches[next].at <= pos; ++next)
        {
            control.setDelta (switches[next].delta);
            setParam (*p, "before", switches[next].before ? 1.0f : 0.0f);
        }
        const int n = std::min (block, total - pos);
        buffer.setSize (numCh, n, false, false, true);
        for (int c = 0; c < numCh; ++c)
            buffer.copyFrom (c, 0, in[static_cast<size_t> (c)].data() + pos, n);
        p->processBlock (buffer, midi);
        for (int c = 0; c < numCh; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out[static_cast<size_t> (c)].data() + pos);
    }
    return out;
}

TEST (Delta, SwitchesCrossfadeAlongTheStreamWhateverTheBlocks)
{
    const double rate = 48000.0;
    const auto in = correctedLine (rate, 2);
    const auto processed = render (in, rate, 512, Listen::processed);
    const auto before = render (in, rate, 512, Listen::before);
    const int fade = tonvel::Control (*makeProcessor (rate, 2)).engine().fadeLength;
    ASSERT_EQ (fade, 240); // 5 ms

    // Multiples of 3 x 512, each where a note is coming out of the delay.
    const int unit = 3 * 512;
    // The first switch falls at 10 x 1536 = 15360 and the last at 48 x 1536 = 73728, both
    // multiples of 3, 64 and 512, so each lands on a block start in the renders below.
    const std::vector<Switch> switches {
        { 10 * unit, true, false, Listen::delta, true },      // processed -> delta
        { 18 * unit, true, true, Listen::before, true },      // delta -> before
        { 28 * unit, true, false, Listen::delta, true },      // before -> delta
        { 38 * unit, false, false, Listen::processed, true }, // delta -> processed
        { 48 * unit, false, true, Listen::before, false },    // Listen Before alone
    };
    ASSERT_LT (switches.back().at + fade, static_cast<int> (in[0].size()));

    // The settled signals come from renders that never switched, so a match also shows that
    // switching what is heard leaves the bells' own movement alone.
    const auto expected = [&] (Listen l, size_t c, size_t i) {
        return l == Listen::processed ? processed[c][i] : l == Listen::before ? before[c][i] : processed[c][i] - before[c][i];
    };
    // With blocks of one sample a switch takes effect on its exact sample; the larger blocks must
    // then give the same bits.
    const auto reference = renderSwitched (in, rate, 1, switches);
    for (int block : { 3, 64, 512 })
    {
        SCOPED_TRACE (block);
        const auto out = renderSwitched (in, rate, block, switches);
        int mismatches = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[c].size(); ++i)
                mismatches += ! bitEqual (out[c][i], reference[c][i]);
        EXPECT_EQ (mismatches, 0);
    }

    for (size_t k = 0; k < switches.size(); ++k)
    {
        const auto& s = switches[k];
        SCOPED_TRACE (k);
        const auto from = static_cast<size_t> (s.at);
        // The first switch, for example, starts at 15360, must have settled by 15600 and holds
        // until the next one at 27648.
        const auto settledAt = from + static_cast<size_t> (s.faded ? fade : 0);
        const auto end = k + 1 < switches.size() ? static_cast<size_t> (switches[k + 1].at) : in[0].size();
        int mismatches = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = settledAt; i < end; ++i)
                mismatches += ! bitEqual (reference[c][i], expected (s.settled, c, i));
        EXPECT_EQ (mismatches, 0);
        // A switch without a fade may jump, so the limits below do not apply to it.
        if (! s.faded)
            continue;

        // Across a crossfade the output moves no faster than the signals it joins, plus
        // a fade step of each: an instant switch would jump by a whole signal.
        for (size_t c = 0; c < 2; ++c)
        {
            // The most the two signals move by themselves in one sample, the largest step actually
            // heard, and the largest levels of the delayed input and the processed output around
            // the fade.
            double allowed = 0.0, jump = 0.0, input = 0.0, output = 0.0;
            // Takes in the step into the first faded sample and the one into the first settled
            // sample. Reading i - 1 needs every faded switch to come after sample 0.
            for (size_t i = from; i <= settledAt; ++i)
            {
                allowed = std::max (allowed, std::abs ((double) processed[c][i] - processed[c][i - 1])
                                                 + std::abs ((double) before[c][i] - before[c][i - 1]));
                input = std::max (input, std::abs ((double) before[c][i - 1]));
                output = std::max (output, std::abs ((double) processed[c][i - 1]));
                jump = std::max (jump, std::abs ((double) reference[c][i] - reference[c][i - 1]));
            }
            ASSERT_GT (input, 0.02) << "the line should be playing at every switch";
            // From delta to Listen Before, a linear fade with weight w gives (1 - w) processed +
            // (2w - 1) before, so one fade step changes the input's share by 2 / fade and the
            // output's by 1 / fade. With both levels at 0.2 and a fade of 240 that adds 0.6 / 240
            // = 0.0025.
            EXPECT_LE (jump, allowed + (2.0 * input + output) / fade + 1e-6) << "channel " << c;
            EXPECT_LT (jump, 0.25 * input) << "channel " << c;
        }
    }
}

TEST (Delta, NeverAllocatesOnTheAudioThread)
{
    auto p = makeProcessor (48000.0, 2, 512);
    const auto in = correctedLine (48000.0, 2);
    tonvel::Control control (*p);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    long allocations = 0;
    {
        alloccount::Scoped count;
        for (size_t pos = 0, k = 0; pos + 512 <= in[0].size(); pos += 512, ++k)
        {
            // On for ten blocks, off for ten: 5120 samples each way, long enough for a 240-sample
            // fade to finish and for both settled states to run.
            control.setDelta (k % 20 < 10);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, in[static_cast<size_t> (c)].data() + pos, 512);
            p->processBlock (buffer, midi);
        }
        // Read while the counter is still in scope and checked after it is gone, so the
        // assertion's own work is not counted.
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);
}

// The XML text inside a state blob: it follows 8 bytes of header and has one closing zero byte, so
// a 109-byte blob holds 100 characters. The blob must have at least 9 bytes, as the unsigned size
// would wrap below that.
juce::String textOf (const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const char*> (blob.getData());
    return juce::String (juce::CharPointer_UTF8 (bytes + 8), blob.getSize() - 9);
}

TEST (DeltaState, IsSavedOnlyWhenOnAndRoundTrips)
{
    // The text a state at the defaults has always had: hosts compare states by their bytes.
    const juce::String defaults = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TONVEL harmOffset=\"-8.0\">"
                                  "<PARAM id=\"auto\" value=\"1.0\"/><PARAM id=\"before\" value=\"0.0\"/>"
                                  "<PARAM id=\"fund\" value=\"80.0\"/><PARAM id=\"groove\" value=\"65.0\"/>"
                                  "<PARAM id=\"harm\" value=\"50.0\"/><PARAM id=\"maxcorr\" value=\"6.0\"/>"
                                  "<PARAM id=\"target\" value=\"-18.0\"/></TONVEL>";
    TonvelProcessor fresh;
    const auto plain = blobOf (fresh);
    EXPECT_EQ (textOf (plain), defaults);

    TonvelProcessor a;
    tonvel::Control (a).setDelta (true);
    const auto withDelta = blobOf (a);
    // The attribute sits on the root, after harmOffset, and not among the PARAM children: Delta is
    // kept with the state but not as a parameter.
    EXPECT_TRUE (textOf (withDelta).contains ("<TONVEL harmOffset=\"-8.0\" delta=\"1\">"));

    TonvelProcessor b;
    ASSERT_TRUE (restore (b, withDelta.getData(), withDelta.getSize()));
    EXPECT_TRUE (tonvel::Control (b).delta());
    EXPECT_EQ (blobOf (b), withDelta);

    // Turned off again, the restored processor saves the state a fresh one does.
    tonvel::Control (b).setDelta (false);
    EXPECT_EQ (blobOf (b), plain);

    // A state without it (every state saved before Delta) turns it off.
    ASSERT_TRUE (restore (b, withDelta.getData(), withDelta.getSize()));
    // Delta was switched on just above, so the missing attribute itself must clear it; leaving the
    // setting alone would fail.
    ASSERT_TRUE (restore (b, plain.getData(), plain.getSize()));
    EXPECT_FALSE (tonvel::Control (b).delta());
}

TEST (DeltaState, OnlyExactlyOneReadsAsOnAndReachesTheEngine)
{
    // Loose conversions would accept some of these: 1.5 and 1x both begin with a 1 that an integer
    // parser would take, and 2 is not zero.
    const std::pair<const char*, bool> cases[] = {
        { "1", true },     { "0", false },   { "2", false },    { "-1", false },   { "1.5", false },
        { "0.9999", false }, { "nan", false }, { "NaN", false }, { "inf", false },  { "", false },
        { "true", false }, { "on", false },  { "1x", false },
    };
    for (const auto& [value, on] : cases)
    {
        SCOPED_TRACE (value);
        auto p = makeProcessor (48000.0, 1, 64);
        tonvel::Control control (*p);
        control.setDelta (! on); // each case must change or hold what was there
        // The odd text goes into a copy of the state and is written to the blob from there, since
        // setDelta takes just on or off. The restore must still succeed: a strange delta value
        // means off, not a refused state.
        auto tree = control.parameterState().copyState();
        tree.setProperty ("delta", juce::String (value), nullptr);
        juce::MemoryBlock blob;
        tonvel::writeStateBlob (tree, blob);
        ASSERT_TRUE (restore (*p, blob.getData(), blob.getSize()));
        EXPECT_EQ (control.delta(), on);

        juce::AudioBuffer<float> buffer (1, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
        EXPECT_EQ (control.engine().delta, on);
        // Saved back, it is exactly "1" or absent.
        const auto text = textOf (blobOf (*p));
        // Two checks, because off must leave no attribute at all, not even one that says 0.
        EXPECT_EQ (text.contains ("delta="), on);
        EXPECT_EQ (text.contains (" delta=\"1\""), on);
    }
}

} // namespace
