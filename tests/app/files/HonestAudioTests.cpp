// What comes out is what the user was told: input beyond any recording's range
// is limited with a warning and never turns into infinities, and an integer
// output that clips says so with its figures.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace apptest;

namespace
{

constexpr double rate = 48000.0;

std::vector<float> sine (double seconds, float level)
{
    std::vector<float> s (static_cast<size_t> (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = level * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * static_cast<double> (i) / rate));
    return s;
}

// Float, so that samples beyond +-1 reach the renderer as they are; an integer file could not hold
// them.
Audio floatFile (std::vector<float> samples)
{
    Audio a;
    a.rate = rate;
    a.bits = 32;
    a.isFloat = true;
    a.channels.push_back (std::move (samples));
    return a;
}

float largestFrom (const Audio& a, size_t from)
{
    float m = 0.0f;
    // A NaN or an infinity counts as INFINITY and fails either limit. Handed to std::max as it is,
    // a NaN would be dropped, because m < NaN is false.
    for (const auto& ch : a.channels)
        for (size_t i = from; i < ch.size(); ++i)
            m = std::max (m, std::isfinite (ch[i]) ? std::abs (ch[i]) : INFINITY);
    return m;
}

} // namespace

TEST (HonestAudio, HugeFiniteInputIsLimitedWithAWarningAndNeverGivesInfinities)
{
    struct Case
    {
        const char* name;
        std::function<void (std::vector<float>&)> spoil;
        const char* args;
        const char* warning;
    };
    // The bad samples start at index 48000, 1 s in at this rate. 3.4e38 lies just under the
    // largest float, so adding two of them or applying a gain slightly above 1 in float would
    // overflow, and the alternating sign makes neighbours differ by twice that.
    const Case cases[] = {
        { "100 samples at the float limit", [] (auto& s) { for (size_t i = 0; i < 100; ++i) s[48000 + i] = (i % 2 ? 1 : -1) * 3.4e38f; },
          "", "100 samples of" },
        { "the same, whole file first", [] (auto& s) { for (size_t i = 0; i < 100; ++i) s[48000 + i] = (i % 2 ? 1 : -1) * 3.4e38f; },
          "--whole-file", "100 samples of" },
        { "one sample of 1e38", [] (auto& s) { s[48000] = 1e38f; }, "", "1 samples of" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        auto samples = sine (3.0, 0.3f);
        c.spoil (samples);
        writeAudio (tmp.file ("in.wav"), floatFile (samples));
        juce::StringArray args { tmp.file ("in.wav").getFullPathName(), tmp.file ("out.wav").getFullPathName(), "--bits", "32f", "--quiet" };
        // A case without options must not hand the render an empty argument.
        args.addTokens (c.args, false);
        args.removeEmptyStrings();
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String (c.warning) + " " + tmp.file ("in.wav").getFullPathName()
                                          + " were beyond +-1000 (60 dB above full scale) and were limited to it"))
            << run.output;

        const auto out = readAudio (tmp.file ("out.wav"));
        ASSERT_EQ (out.length(), samples.size());
        EXPECT_LE (largestFrom (out, 0), 4000.0f) << "finite, and at most the limit with the largest correction";
        // Sample 72000 is 1.5 s in, and the spoilt ones end before 48100. By then the output has
        // to be below full scale again, with no long tail of the burst.
        EXPECT_LT (largestFrom (out, 48000 + 24000), 1.0f) << "back to the bass half a second after";
    }
}

TEST (HonestAudio, AnIntegerOutputThatClipsSaysHowMuchAndHowFar)
{
    struct Case
    {
        const char* name;
        float level;
        const char* bits;
        bool clips;
    };
    // The same signal at 32f shows that the notice belongs to the integer formats: floats keep a
    // peak above 1 as it is.
    const Case cases[] = {
        { "full-scale square raised by the correction, 16 bits", 1.0f, "16", true },
        { "the same at 24 bits", 1.0f, "24", true },
        { "the same as floats holds it all", 1.0f, "32f", false },
        { "a bass well below full scale", 0.3f, "16", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        std::vector<float> square (static_cast<size_t> (3.0 * rate));
        // 436 samples to each half wave, 872 to a period: 48000 / 872 is about 55 Hz.
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 436) % 2 == 0 ? c.level : -c.level;
        writeAudio (tmp.file ("in.wav"), floatFile (square));
        const auto out = tmp.file ("out.wav");
        const auto run = runRender ({ tmp.file ("in.wav").getFullPathName(), out.getFullPathName(), "--whole-file", "--learn",
                                      "--bits", c.bits, "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto written = readAudio (out);
        // The largest positive value each integer format can hold, so clipped samples are found at
        // or above it; -1 counts too, by its absolute value. The 24-bit figure also serves the 32f
        // case, where the count is not checked.
        const float top = juce::String (c.bits) == "16" ? 32767.0f / 32768.0f : 8388607.0f / 8388608.0f;
        int atTop = 0;
        for (float v : written.channels[0])
            atTop += std::abs (v) >= top ? 1 : 0;
        EXPECT_EQ (run.output.contains (out.getFullPathName() + ": "), c.clips) << run.output;
        if (c.clips)
        {
            EXPECT_GT (atTop, 100);
            // "peak 1." requires the peak to be measured before clipping: afterwards it could not
            // exceed full scale.
            EXPECT_TRUE (run.output.contains (" samples clipped at " + juce::String (c.bits) + " bits (peak 1.")) << run.output;
            EXPECT_TRUE (run.output.contains ("dB above full scale); lower the level or write --bits 32f")) << run.output;
        }
    }
}

// A FLAC frame that cannot be decoded is read as silence; the user is told how
// many samples that was and where, as for a file cut short.
TEST (HonestAudio, DamagedFlacFramesAreReportedWithWhereAndHowMuch)
{
    struct Case
    {
        const char* name;
        std::vector<double> where; // fractions of the file, 64 bytes spoilt at each
        bool warned;
    };
    const Case cases[] = {
        { "intact", {}, false },
        { "64 bytes in the middle", { 0.5 }, true },
        { "two places", { 0.3, 0.7 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const auto a = monoBass (44100.0, 6.0, 4u);
        const auto in = tmp.file ("in.flac");
        writeAudio (in, a);
        auto bytes = bytesOf (in);
        auto* p = static_cast<juce::uint8*> (bytes.getData());
        // A fraction of the bytes is only roughly the same fraction of the time, since frames are
        // compressed to different sizes; hence the whole second of tolerance below.
        for (double w : c.where)
            for (size_t i = 0; i < 64; ++i)
                p[static_cast<size_t> (w * static_cast<double> (bytes.getSize())) + i] ^= 0x5a;
        in.replaceWithData (bytes.getData(), bytes.getSize());

        const auto run = runRender ({ in.getFullPathName(), tmp.file ("out.wav").getFullPathName(), "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readAudio (tmp.file ("out.wav")).length(), a.length());
        const auto said = run.output.fromFirstOccurrenceOf (in.getFullPathName() + ": ", false, false);
        EXPECT_EQ (said.isNotEmpty(), c.warned) << run.output;
        if (c.warned)
        {
            const int lost = said.getIntValue();
            EXPECT_GT (lost, 0);
            // A quarter is 66150 of the 264600 samples: the loss has to stay near the damage and
            // not run on to the end of the file.
            EXPECT_LT (lost, static_cast<int> (a.length()) / 4);
            EXPECT_TRUE (said.contains (" samples in damaged frames (from ")) << said;
            EXPECT_TRUE (said.contains (") could not be decoded and were read as silence")) << said;
            const double from = said.fromFirstOccurrenceOf ("(from ", false, false).getDoubleValue();
            // front() must be the earliest place, as the notice gives the start of the first
            // damage: 0.5 of 6 s is 3 s, 0.3 is 1.8 s.
            EXPECT_NEAR (from, 6.0 * c.where.front(), 1.0) << said;
        }
    }
}

// The figure counts exactly what was read as silence, and everything else is
// read in its place: a frame whose successor lost its header is whole, and the
// frames after a lost one are not shifted into its place. Frames of 4096
// samples (the framework's default) and of 1152 (what the fastest compression
// levels write), which do not start on a multiple of 512.
TEST (HonestAudio, DamagedFlacFramesAloneAreSilencedAndCounted)
{
    struct Case
    {
        const char* name;
        std::vector<int> frames; // whose header the bytes spoilt are counted from
        int from, to;
        std::vector<std::pair<size_t, size_t>> lost; // frames, first and past the last
    };
    // The ranges exclude their end: { 9, 11 } is frames 9 and 10, both lost because the 16 bytes
    // lie across their boundary.
    const Case cases[] = {
        { "a frame header", { 10 }, 0, 4, { { 10, 11 } } },
        { "a lost header with the end of the frame before it", { 10 }, -12, 4, { { 9, 11 } } },
        { "inside a frame", { 10 }, 100, 116, { { 10, 11 } } },
        { "two headers in a row", { 10, 11 }, 0, 4, { { 10, 12 } } },
        { "two headers apart", { 10, 20 }, 1, 3, { { 10, 11 }, { 20, 21 } } },
    };
    TempDir tmp;
    // Never zero, so that every sample read as silence shows.
    auto a = monoBass (44100.0, 4.0, 5u);
    // Samples within +-1 land between 0.1 and 0.9.
    for (auto& s : a.channels[0])
        s = 0.5f + 0.4f * s;

    for (const int blockSize : { 4096, 1152 })
    {
        SCOPED_TRACE (blockSize);
        const auto clean = tmp.file ("clean.flac");
        // FileOutputStream appends to a file that exists, so the second block size would otherwise
        // be written behind the first.
        clean.deleteFile();
        {
            // This scope ends the writer, which completes the file and closes the stream, before
            // readAudio opens it.
            auto stream = std::make_unique<juce::FileOutputStream> (clean);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::FlacAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, blockSize == 4096 ? 0 : 1));
            ASSERT_NE (writer, nullptr);
            // The writer owns the stream from here. Releasing it only after the check leaves the
            // stream of a failed creation with the unique_ptr.
            stream.release();
            const float* channel = a.channels[0].data();
            ASSERT_TRUE (writer->writeFromFloatArrays (&channel, 1, static_cast<int> (a.length())));
        }
        // The reference is the intact file as read back, not a: 16-bit rounding has changed the
        // samples.
        const auto intact = readAudio (clean);
        ASSERT_EQ (intact.length(), a.length());
        const auto original = bytesOf (clean);
        const auto* bytes = static_cast<const juce::uint8*> (original.getData());

        // Fixed-size frames number themselves from 0 in the byte after the sync
        // code and the two bytes of block size, rate, channels and bits.
        auto headerOf = [&] (int frame) {
            // The first frame supplies the two bytes that a later header must repeat, which helps
            // to keep a chance ff f8 inside the audio from passing for one. Comparing a single
            // byte with the number works for frames up to 127; larger numbers take several bytes.
            // No match returns 0, which cannot be a frame, since the file starts with its
            // signature.
            size_t first = 0;
            while (! (bytes[first] == 0xff && bytes[first + 1] == 0xf8 && bytes[first + 4] == 0))
                ++first;
            for (size_t i = first; i + 5 < original.getSize(); ++i)
                if (bytes[i] == 0xff && bytes[i + 1] == 0xf8 && bytes[i + 2] == bytes[first + 2]
                    && bytes[i + 3] == bytes[first + 3] && bytes[i + 4] == frame)
                    return i;
            return size_t { 0 };
        };
        ASSERT_GT (headerOf (10), 0u);
        ASSERT_GT (headerOf (11), headerOf (10));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto in = tmp.file ("in.flac"), out = tmp.file ("out.wav");
            auto spoilt = original;
            auto* p = static_cast<juce::uint8*> (spoilt.getData());
            // headerOf searches the untouched original, so the second header is found although the
            // first is already spoilt in p. The signed sum allows a negative from.
            for (int frame : c.frames)
                for (int i = c.from; i < c.to; ++i)
                    p[static_cast<std::ptrdiff_t> (headerOf (frame)) + i] ^= 0x5a;
            in.replaceWithData (spoilt.getData(), spoilt.getSize());

            // Without correction the render writes what it read.
            const auto run = runRender (
                { in.getFullPathName(), out.getFullPathName(), "--fund", "0", "--harm", "0", "--quiet", "--force" });
            ASSERT_EQ (run.exitCode, 0) << run.output;
            const auto read = readAudio (out);
            ASSERT_EQ (read.length(), intact.length());
            // Silence over the lost frames alone; everything else as it was.
            std::vector<bool> silent (read.length());
            size_t lost = 0;
            const auto block = static_cast<size_t> (blockSize);
            // For { 9, 11 } this is samples 36864 to 45055 with blocks of 4096 and 10368 to 12671
            // with 1152: 8192 and 2304 lost.
            for (const auto& [first, last] : c.lost)
                for (size_t i = first * block; i < last * block; ++i)
                    silent[i] = true, ++lost;
            size_t wrong = 0;
            // Exact comparison of floats is meant: without correction nothing may alter a 16-bit
            // value.
            for (size_t i = 0; i < read.length(); ++i)
                wrong += read.channels[0][i] != (silent[i] ? 0.0f : intact.channels[0][i]) ? 1u : 0u;
            EXPECT_EQ (wrong, 0u);

            const auto said = run.output.fromFirstOccurrenceOf (in.getFullPathName() + ": ", false, false);
            EXPECT_EQ (said.getLargeIntValue(), static_cast<juce::int64> (lost)) << said;
            // Frame 10 starts at 0.93 s with blocks of 4096 and at 0.26 s with 1152.
            const auto firstLost = static_cast<double> (c.lost[0].first * block);
            EXPECT_TRUE (said.contains ("(from " + juce::String (firstLost / 44100.0, 2) + " s to ")) << said;
        }
    }
}
