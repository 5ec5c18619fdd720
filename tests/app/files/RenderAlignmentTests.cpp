// Output timing and sample formats: with no correction the render must give the
// input back exactly, in every format, rate, channel count and block size.

#include "AppHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace apptest;

namespace
{

// One input format plus the block size handed to --block. The extension is used for the input and
// output names alike, so each row goes from a format to the same format.
struct FormatCase
{
    const char* ext;
    int bits;
    bool isFloat;
    double rate;
    int channels;
    int block;
};

const FormatCase formatCases[] = {
    { "wav", 32, true, 44100.0, 2, 512 },
    { "wav", 16, false, 48000.0, 1, 64 },
    { "wav", 24, false, 22050.0, 1, 333 },  // a block that is no multiple of anything
    { "aiff", 24, false, 96000.0, 2, 1000 },
    { "flac", 16, false, 8000.0, 1, 512 },
    { "flac", 24, false, 384000.0, 2, 4096 },
};

Audio makeInput (const FormatCase& c, double seconds)
{
    Audio a;
    a.rate = c.rate;
    a.bits = c.bits;
    a.isFloat = c.isFloat;
    // Channel 0 passes 11 and channel 1 passes 12, since identical channels would hide a swap of
    // left and right.
    for (int ch = 0; ch < c.channels; ++ch)
        a.channels.push_back (testBass (c.rate, seconds, 11u + static_cast<unsigned> (ch)));
    return a;
}

juce::String describe (const FormatCase& c)
{
    return juce::String (c.ext) + " " + juce::String (c.bits) + (c.isFloat ? "f " : " ") + juce::String (c.rate) + " Hz "
           + juce::String (c.channels) + " ch, block " + juce::String (c.block);
}

} // namespace

// With both balances at 0 the plug-in corrects nothing, so an aligned render is
// the input itself, and the raw output is the input exactly 80 ms late.
TEST (RenderAlignment, NeutralSettingsGiveTheInputBackInEveryFormat)
{
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (describe (c).toStdString());
        TempDir tmp;
        const auto in = tmp.file (juce::String ("in.") + c.ext);
        writeAudio (in, makeInput (c, 1.5));
        // The comparison uses the file as read back, not the generated floats: storing at 16 or 24
        // bits already rounds, and the render can only return what was stored.
        const Audio input = readAudio (in);
        ASSERT_EQ (input.bits, c.bits);

        // Rounded, because the product may land just below a whole number and a cast would then
        // lose a frame. At 22050 Hz the result is 1764 frames, at 384000 Hz it is 30720.
        const auto latency = static_cast<size_t> (std::lround (0.08 * c.rate));
        for (const bool keep : { false, true })
        {
            SCOPED_TRACE (keep ? "--keep-latency" : "aligned");
            const auto out = tmp.file (juce::String (keep ? "raw." : "aligned.") + c.ext);
            // The two zero balances switch the correction off, which is what makes an exact
            // comparison possible.
            juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--fund", "0", "--harm", "0",
                                     "--block", juce::String (c.block), "--quiet" };
            if (keep)
                args.add ("--keep-latency");
            const auto run = runRender (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;

            const Audio output = readAudio (out);
            EXPECT_EQ (output.bits, input.bits);
            EXPECT_EQ (output.isFloat, input.isFloat);
            EXPECT_EQ (output.rate, input.rate);
            ASSERT_EQ (output.channels.size(), input.channels.size());

            const size_t shift = keep ? latency : 0;
            // This has to stop the test on a mismatch, because the loops below index the output up
            // to input.length() + shift. For 66150 input frames at 44100 Hz the raw output must
            // have 66150 + 3528 = 69678.
            ASSERT_EQ (output.length(), input.length() + shift);
            for (size_t ch = 0; ch < input.channels.size(); ++ch)
            {
                size_t mismatches = 0, firstMismatch = 0, leading = 0;
                // Counts samples in the latency gap that are not exactly zero. For the aligned
                // output shift is 0, so the loop does not run and the count stays 0.
                for (size_t i = 0; i < shift; ++i)
                    leading += output.channels[ch][i] != 0.0f ? 1u : 0u;
                for (size_t i = 0; i < input.length(); ++i)
                {
                    // The counter is only raised when the samples differ, and the old value is 0
                    // just once, so firstMismatch keeps the earliest index. Counting instead of
                    // asserting per sample gives one message per channel.
                    if (output.channels[ch][i + shift] != input.channels[ch][i] && mismatches++ == 0)
                        firstMismatch = i;
                }
                EXPECT_EQ (leading, 0u) << "channel " << ch;
                EXPECT_EQ (mismatches, 0u) << "channel " << ch << ", first at sample " << firstMismatch;
            }
        }
    }
}

// --bits picks the stored format; the samples keep their value up to that format's
// resolution.
TEST (RenderAlignment, BitsOptionChoosesTheStoredFormat)
{
    struct Case
    {
        const char* bits;
        int expectBits;
        bool expectFloat;
        // One full step of the stored format; the check below allows half of it. For 16 bits that
        // is 1/65536, about 0.000015. For 32f it is 0, leaving only the 1e-9 margin.
        double tolerance;
    };
    const Case cases[] = { { "16", 16, false, 1.0 / 32768.0 }, { "24", 24, false, 1.0 / 8388608.0 }, { "32f", 32, true, 0.0 } };

    TempDir tmp;
    const auto in = tmp.file ("in.wav");
    // The source is 32-bit float, so rounding to 16 or 24 bits happens in the render and not in
    // the input. makeInput ignores the extension and the block size of the row.
    writeAudio (in, makeInput ({ "wav", 32, true, 48000.0, 2, 512 }, 1.0));
    const Audio input = readAudio (in);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        const auto out = tmp.file (juce::String ("out") + c.bits + ".wav");
        const auto run = runRender ({ in.getFullPathName(), out.getFullPathName(), "--fund", "0", "--harm", "0",
                                      "--bits", c.bits, "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const Audio output = readAudio (out);
        EXPECT_EQ (output.bits, c.expectBits);
        EXPECT_EQ (output.isFloat, c.expectFloat);
        ASSERT_EQ (output.length(), input.length());
        // The largest deviation over both channels, so a single badly rounded sample is enough to
        // fail.
        double worst = 0.0;
        for (size_t ch = 0; ch < input.channels.size(); ++ch)
            for (size_t i = 0; i < input.length(); ++i)
                worst = std::max (worst, std::abs (static_cast<double> (output.channels[ch][i]) - input.channels[ch][i]));
        // Rounding, not truncation: at most half a step away.
        EXPECT_LE (worst, c.tolerance / 2.0 + 1e-9); // the reader scales by 1 / (2^31 - 1)
    }
}

// A burst of NaN and infinity in a float file must not silence or break the rest.
TEST (RenderAlignment, NonFiniteSamplesDoNotBreakTheRender)
{
    TempDir tmp;
    const double rate = 48000.0;
    Audio a;
    a.rate = rate;
    a.bits = 32;
    a.isFloat = true;
    a.channels.push_back (testBass (rate, 4.0, 3u));
    const size_t burst = static_cast<size_t> (1.0 * rate);
    // Covers samples 48000 to 48199, with NaN on the even indices and infinity on the odd ones,
    // 100 of each. The count of 200 expected in the output therefore includes both kinds.
    for (size_t i = burst; i < burst + 200; ++i)
        a.channels[0][i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    const auto in = tmp.file ("in.wav");
    const auto out = tmp.file ("out.wav");
    writeAudio (in, a);
    // No balances are given here, so the render runs with its default settings and not the neutral
    // ones used above.
    const auto run = runRender ({ in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("200 input samples were not numbers")) << run.output;

    const Audio output = readAudio (out);
    ASSERT_EQ (output.length(), a.length());
    size_t nonFinite = 0;
    for (float v : output.channels[0])
        nonFinite += std::isfinite (v) ? 0u : 1u;
    EXPECT_EQ (nonFinite, 0u);

    // A second after the burst the corrected output carries about the input's energy.
    auto rms = [] (const std::vector<float>& x, size_t from, size_t n) {
        // Summed in double, since adding 48000 small squares in float would lose precision.
        double s = 0.0;
        for (size_t i = from; i < from + n; ++i)
            s += static_cast<double> (x[i]) * x[i];
        return std::sqrt (s / static_cast<double> (n));
    };
    // The window runs from sample 96000 to 144000, the third second of a four-second file. It lies
    // clear of the burst, so the input's own level is finite there.
    const size_t from = burst + static_cast<size_t> (rate), n = static_cast<size_t> (rate);
    const double ratioDb = 20.0 * std::log10 (rms (output.channels[0], from, n) / rms (a.channels[0], from, n));
    // 6 dB either way is roughly a factor of two, which leaves room for the correction itself. A
    // silent output gives minus infinity and a NaN compares false, so both fail.
    EXPECT_NEAR (ratioDb, 0.0, 6.0);
}
