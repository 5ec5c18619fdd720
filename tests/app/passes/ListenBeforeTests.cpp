// A state saved with BEFORE pressed gives back what went in: the analysed file and
// every linked stem, sample for sample, in every mode that writes audio. --delta
// writes only what Tonvel changes: every output is the normal render's minus its input.

#include "SwitchFixture.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace apptest;

namespace
{

// How many samples of `delta` are not exactly `processed` minus `source`, in float
// arithmetic as the engine subtracts (-1 when the layouts or lengths differ); and
// the largest delta, to know it is not silence.
struct Comparison
{
    // Counts samples over all channels. Check it together with `largest`: zero mismatches also
    // result when nothing was processed and the delta is silent.
    int mismatches = 0;
    double largest = 0.0;
};

// The layouts are checked before any sample is read, and the lengths channel by channel, because
// the inner loop uses one index for all three files.
Comparison compare (const Audio& delta, const Audio& processed, const Audio& source)
{
    Comparison result;
    if (delta.channels.size() != source.channels.size() || processed.channels.size() != source.channels.size())
        return { -1, 0.0 };
    for (size_t ch = 0; ch < source.channels.size(); ++ch)
    {
        if (delta.channels[ch].size() != source.channels[ch].size()
            || processed.channels[ch].size() != source.channels[ch].size())
            return { -1, 0.0 };
        for (size_t i = 0; i < source.channels[ch].size(); ++i)
        {
            // Kept in float, since a subtraction in double would round differently and report
            // false mismatches. With 0.5 processed and 0.25 going in, the delta must hold exactly
            // 0.25.
            const float want = processed.channels[ch][i] - source.channels[ch][i];
            // Compares bits and not values, so 0.0 and -0.0 count as different. The comparison
            // yields 0 or 1, which is added to the count.
            result.mismatches += std::memcmp (&want, &delta.channels[ch][i], sizeof (float)) != 0;
            result.largest = std::max (result.largest, static_cast<double> (std::abs (delta.channels[ch][i])));
        }
    }
    return result;
}

// Every mode that writes audio, with linked stems.
struct Case
{
    const char* name;
    double rate;
    int channels;       // of the analysed file
    int linkedChannels; // of each linked stem
    // Further arguments, added after the common ones in each run.
    std::vector<const char*> extra;
};
// Shared by both tests that loop over modes. Between them the cases cover mono and stereo on
// either side of the link, with equal and unequal channel counts.
const Case cases[] = {
    { "render", 48000.0, 2, 1, {} },
    { "whole file", 48000.0, 1, 2, { "--whole-file" } },
    { "whole file with learn", 44100.0, 2, 2, { "--whole-file", "--learn" } },
    { "uneven blocks", 44100.0, 1, 1, { "--block", "100" } },
    { "whole file, uneven blocks", 96000.0, 2, 1, { "--whole-file", "--block", "1000" } },
};

} // namespace

// The switch lives only in the saved state, so this also shows that the preset's setting reaches
// the linked stems and not just the analysed file.
TEST (ListenBefore, StateWithBeforeOnGivesEveryFileBackSampleForSample)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const auto preset = tmp.file ("before.tonvel");
        writeState (preset, beforeOn);
        const auto in = line (c.rate, c.channels, 7, 1.0f);
        // The stems are generated with other arguments than the input, so that an output written
        // from the wrong file can be noticed.
        const auto stemA = line (c.rate, c.linkedChannels, 11, 0.5f);
        const auto stemB = line (c.rate, c.linkedChannels, 13, 0.9f);
        writeAudio (tmp.file ("in.wav"), in);
        writeAudio (tmp.file ("a.wav"), stemA);
        writeAudio (tmp.file ("b.wav"), stemB);

        juce::StringArray args { tmp.file ("in.wav").getFullPathName(), tmp.file ("out.wav").getFullPathName(),
                                 "--preset", preset.getFullPathName(),
                                 "--link", tmp.file ("a.wav").getFullPathName(), tmp.file ("a-out.wav").getFullPathName(),
                                 "--link", tmp.file ("b.wav").getFullPathName(), tmp.file ("b-out.wav").getFullPathName(),
                                 "--quiet" };
        for (const auto* e : c.extra)
            args.add (e);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const std::pair<const char*, const char*> outputs[] = { { "in.wav", "out.wav" }, { "a.wav", "a-out.wav" },
                                                                { "b.wav", "b-out.wav" } };
        // Each output is held against its own input, the linked ones included.
        for (const auto& [from, to] : outputs)
        {
            SCOPED_TRACE (to);
            // Both as the files hold them: the writer quantised the generated line.
            const auto source = readAudio (tmp.file (from));
            const auto out = readAudio (tmp.file (to));
            // Guards the loop below, which indexes both files by channel. Comparing the vectors
            // there also covers the length.
            ASSERT_EQ (out.channels.size(), source.channels.size());
            for (size_t ch = 0; ch < out.channels.size(); ++ch)
                EXPECT_TRUE (out.channels[ch] == source.channels[ch]) << "channel " << ch << " differs";
        }
    }
}

// The delta files are checked against a normal render of the same input, not against stored
// figures, so the test keeps working when the corrections themselves change.
TEST (DeltaRender, EveryOutputIsTheNormalRenderMinusItsInput)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeAudio (tmp.file ("in.wav"), line (c.rate, c.channels, 7, 1.0f));
        writeAudio (tmp.file ("a.wav"), line (c.rate, c.linkedChannels, 11, 0.5f));
        writeState (tmp.file ("delta.tonvel"), deltaOn);

        // The same command three ways: as it is, with --delta, and with a preset that has Delta on.
        const auto renderAs = [&] (const char* suffix, const juce::StringArray& how) {
            // The suffix keeps the runs apart in one folder: "-delta" gives out-delta.wav and
            // a-out-delta.wav. All runs write 32-bit float, because integer rounding of the normal
            // render and of the delta would spoil a comparison bit for bit.
            juce::StringArray args { tmp.file ("in.wav").getFullPathName(),
                                     tmp.file (juce::String ("out") + suffix + ".wav").getFullPathName(),
                                     "--link", tmp.file ("a.wav").getFullPathName(),
                                     tmp.file (juce::String ("a-out") + suffix + ".wav").getFullPathName(),
                                     "--bits", "32f", "--quiet" };
            args.addArray (how);
            for (const auto* e : c.extra)
                args.add (e);
            return runRender (args);
        };
        const auto normal = renderAs ("", {});
        ASSERT_EQ (normal.exitCode, 0) << normal.output;
        const auto flagged = renderAs ("-delta", { "--delta" });
        ASSERT_EQ (flagged.exitCode, 0) << flagged.output;
        // No `--delta` here; the saved state alone has to turn it on.
        const auto preset = renderAs ("-preset", { "--preset", tmp.file ("delta.tonvel").getFullPathName() });
        ASSERT_EQ (preset.exitCode, 0) << preset.output;

        for (const char* stem : { "", "a-" })
        {
            // An empty prefix stands for the analysed file and its in.wav. With "a-" the source is
            // a.wav, the normal render a-out.wav and the deltas a-out-delta.wav and
            // a-out-preset.wav.
            const auto source = readAudio (tmp.file (juce::String (*stem == 0 ? "in" : "a") + ".wav"));
            const auto processed = readAudio (tmp.file (juce::String (stem) + "out.wav"));
            for (const char* how : { "-delta", "-preset" })
            {
                SCOPED_TRACE (juce::String (stem) + "out" + how);
                const auto delta = readAudio (tmp.file (juce::String (stem) + "out" + how + ".wav"));
                const auto result = compare (delta, processed, source);
                EXPECT_EQ (result.mismatches, 0);
                // A render that changed nothing would give a silent delta and no mismatches. A
                // peak above 0.001, or -60 dB of full scale, shows that there was a correction to
                // subtract.
                EXPECT_GT (result.largest, 1e-3) << "the line should be corrected";
            }
        }
    }
}

// With both switches on, the output must be the input itself. Had Delta won, the file would hold
// only the difference between the render and the input.
TEST (DeltaRender, ListenBeforeInAPresetWinsOverDelta)
{
    TempDir tmp;
    const auto in = line (48000.0, 2, 5, 1.0f);
    writeAudio (tmp.file ("in.wav"), in);
    writeState (tmp.file ("before.tonvel"), beforeOn);
    const auto run = runRender ({ tmp.file ("in.wav").getFullPathName(), tmp.file ("out.wav").getFullPathName(), "--delta",
                                  "--preset", tmp.file ("before.tonvel").getFullPathName(), "--bits", "32f", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto source = readAudio (tmp.file ("in.wav"));
    const auto out = readAudio (tmp.file ("out.wav"));
    // The loop below counts to two without asking the file, so the channel count has to be certain
    // first.
    ASSERT_EQ (out.channels.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (out.channels[ch] == source.channels[ch]) << "channel " << ch << " differs";
}

TEST (DeltaRender, ABatchPassesItToEveryFileAndAnalyzeRefusesIt)
{
    TempDir tmp;
    ASSERT_TRUE (tmp.file ("set").createDirectory());
    // Chooses by the second letter: "one" gets 3 and "two" gets 9, so the two files are generated
    // with different arguments.
    for (const char* name : { "one.wav", "two.wav" })
        writeAudio (tmp.file ("set").getChildFile (name), line (44100.0, 1, name[1] == 'n' ? 3u : 9u, 1.0f));

    // Each run gets its own folder, because the outputs carry the names of their inputs and would
    // otherwise meet. The folder is checked with EXPECT, since GoogleTest's ASSERT returns nothing
    // and cannot be used in a lambda that returns a value.
    const auto batch = [&] (const char* dir, const juce::StringArray& more) {
        EXPECT_TRUE (tmp.file (dir).createDirectory());
        juce::StringArray args { "--out-dir", tmp.file (dir).getFullPathName(), "-j", "2",
                                 tmp.file ("set").getFullPathName(), "--bits", "32f", "--quiet" };
        args.addArray (more);
        return runRender (args);
    };
    const auto normal = batch ("normal", {});
    ASSERT_EQ (normal.exitCode, 0) << normal.output;
    const auto delta = batch ("delta", { "--delta" });
    ASSERT_EQ (delta.exitCode, 0) << delta.output;
    for (const char* name : { "one.wav", "two.wav" })
    {
        SCOPED_TRACE (name);
        // The order matters: delta first, then the normal render, then the input. Swapping the
        // last two would turn the sign of the expected difference.
        const auto result = compare (readAudio (tmp.file ("delta").getChildFile (name)),
                                     readAudio (tmp.file ("normal").getChildFile (name)),
                                     readAudio (tmp.file ("set").getChildFile (name)));
        EXPECT_EQ (result.mismatches, 0);
        EXPECT_GT (result.largest, 1e-3);
    }

    // An analysis has no output audio for the option to act on, so it must be refused with exit
    // code 2 and a message that names the option.
    const auto analyze = runRender ({ "analyze", tmp.file ("set").getChildFile ("one.wav").getFullPathName(), "--delta" });
    EXPECT_EQ (analyze.exitCode, 2);
    EXPECT_TRUE (analyze.output.contains ("--delta only applies to output audio")) << analyze.output;
}
