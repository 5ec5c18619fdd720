// A look at a file without rendering it must see exactly what a render sees.

#include "AppHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace
{

// Five notes, each given as MIDI note, level in dB, seconds held and seconds of gap. They spread
// over 12 dB below `level`: at -16 they run -16, -22, -20, -28 and -21. Note 38 lasts only 0.06 s.
std::vector<float> fixture (double rate, double level)
{
    return testsig::bassLine ({ { 28, level, 0.40, 0.10 },
                                { 33, level - 6.0, 0.35, 0.05 },
                                { 38, level - 4.0, 0.06, 0.10 },
                                { 31, level - 12.0, 0.40, 0.10 },
                                { 40, level - 5.0, 0.30, 0.30 } },
                              rate);
}

// Everything printed before the closing line, which names what was done.
juce::String body (const juce::String& output, const char* closing)
{
    // JUCE hands back the whole text when `closing` is not found, so a run that lost its closing
    // line still shows up as a difference in the comparison.
    return output.upToLastOccurrenceOf (closing, false, false);
}

} // namespace

TEST (Analyze, GivesTheNotesFiguresAndPictureOfARenderWithoutWritingAudio)
{
    struct Case
    {
        double rate;
        int channels;
        const char* report;
        // Goes unchanged to both commands, so the two runs can differ only in how they were asked
        // to work.
        juce::StringArray settings;
    };
    const Case cases[] = {
        { 48000.0, 1, "json", {} },
        { 44100.0, 2, "csv", { "--learn" } },
        { 96000.0, 1, "csv", { "--fund", "60", "--maxcorr", "9", "--auto", "off", "--target", "-24" } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.rate) + " Hz, " + juce::String (k.channels) + " ch, " + k.settings.joinIntoString (" "));
        TempDir tmp;
        const auto in = tmp.file ("in.wav");
        Audio audio { k.rate, 24, false, {} };
        // Each further channel is 3 dB quieter, -16 then -19 for stereo, so that the channels are
        // not copies of each other.
        for (int c = 0; c < k.channels; ++c)
            audio.channels.push_back (fixture (k.rate, -16.0 - 3.0 * c));
        writeAudio (in, audio);
        auto path = [&] (const juce::String& name) { return tmp.file (name).getFullPathName(); };

        auto rendered = juce::StringArray { path ("in.wav"), path ("out.wav"), "--report",
                                            path (juce::String ("r.") + k.report), "--png", path ("r.png") };
        rendered.addArray (k.settings);
        const auto render = runRender (rendered);
        // Stops here on failure, because everything below compares against what this run printed
        // and wrote.
        ASSERT_EQ (render.exitCode, 0) << render.output;

        auto analysed = juce::StringArray { "analyze", path ("in.wav"), "--report",
                                            path (juce::String ("a.") + k.report), "--png", path ("a.png") };
        analysed.addArray (k.settings);
        const auto analyze = runRender (analysed);
        ASSERT_EQ (analyze.exitCode, 0) << analyze.output;

        EXPECT_EQ (body (analyze.output, "Analysed "), body (render.output, "Rendered "));
        // Two empty bodies would also be equal; this makes sure there was text to compare.
        EXPECT_TRUE (body (render.output, "Rendered ").contains ("Settings: ")) << render.output;
        EXPECT_TRUE (analyze.output.contains ("no audio was written")) << analyze.output;
        // Compared as raw bytes, so even a different rounding or line ending in the report counts.
        EXPECT_EQ (bytesOf (tmp.file (juce::String ("a.") + k.report)),
                   bytesOf (tmp.file (juce::String ("r.") + k.report)));
        EXPECT_EQ (bytesOf (tmp.file ("a.png")), bytesOf (tmp.file ("r.png")));

        juce::StringArray expected { "a.png", juce::String ("a.") + k.report, "in.wav", "out.wav", "r.png",
                                     juce::String ("r.") + k.report };
        // The list above is not in order (a.png stands before a.csv or a.json), and the comparison
        // with `names()` depends on order. The out.wav in it comes from the render; any further
        // file left by the analysis fails the match.
        expected.sort (false);
        EXPECT_EQ (tmp.names(), expected);
    }
}

// Each command line must end with exit code 2 and leave the folder as it was. The folder is shared
// by the cases, so a file written by one of them also fails those after it.
TEST (Analyze, OptionsThatShapeOutputAudioAreRefused)
{
    TempDir tmp;
    const auto in = tmp.file ("in.wav");
    writeAudio (in, { 48000.0, 16, false, { fixture (48000.0, -18.0) } });
    const auto inPath = in.getFullPathName();
    const juce::StringArray cases[] = {
        { "analyze" },
        { "analyze", inPath, tmp.file ("out.wav").getFullPathName() },
        { "analyze", inPath, "--bits", "24" },
        { "analyze", inPath, "--keep-latency" },
        { "analyze", inPath, "--theme", "2" },
        { "analyze", "--make-example", tmp.file ("x.wav").getFullPathName() },
    };
    for (const auto& args : cases)
    {
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_EQ (tmp.names(), juce::StringArray { "in.wav" }) << args.joinIntoString (" ");
    }
}
