// Live renders what a player monitoring through the plug-in hears: no look-ahead and
// no latency. Whether it comes from --live or from a preset saved in Live, every
// output is aligned by the latency the processor reports then (none), so Listen
// Before gives the input itself.

#include "SwitchFixture.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace
{

juce::String path (const TempDir& tmp, const juce::String& name) { return tmp.file (name).getFullPathName(); }

// One run of the command. The preset is written to a file and passed with --preset in every row,
// even where Live itself comes from --live, and the extra arguments go on the end of the command
// line. The linked stem has its own channel count, so a render that assumes it matches the
// analysed file fails.
struct LiveCase
{
    const char* name;
    double rate;
    int channels;       // of the analysed file
    int linkedChannels; // of the linked stem
    Switches preset;
    std::vector<const char*> extra;
};

// Every row has Listen Before on, which is what makes the input the expected output. Live comes
// from exactly one place per row: --live beside a preset saved without it, or beforeInLive with no
// --live.
const LiveCase liveCases[] = {
    { "--live", 48000.0, 2, 1, beforeOn, { "--live" } },
    { "--live, uneven blocks", 44100.0, 1, 2, beforeOn, { "--live", "--block", "100" } },
    { "--live with learn", 44100.0, 2, 2, beforeOn, { "--live", "--learn" } },
    { "--live, latency kept", 48000.0, 1, 1, beforeOn, { "--live", "--keep-latency" } },
    { "preset in Live", 48000.0, 2, 1, beforeInLive, {} },
    { "preset in Live, learn, uneven blocks", 44100.0, 1, 1, beforeInLive, { "--learn", "--block", "1000" } },
    { "preset in Live, whole file", 96000.0, 1, 2, beforeInLive, { "--whole-file" } },
};

} // namespace

TEST (LiveRender, ListenBeforeGivesEveryFileBackUndelayed)
{
    for (const auto& c : liveCases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeState (tmp.file ("state.tonvel"), c.preset);
        // The seeds keep every channel distinct: line adds the channel index, so a stereo in.wav
        // uses 7 and 8 and a stereo a.wav uses 11 and 12. With the different gains, swapped files
        // or channels show up as a mismatch.
        writeAudio (tmp.file ("in.wav"), line (c.rate, c.channels, 7, 1.0f));
        writeAudio (tmp.file ("a.wav"), line (c.rate, c.linkedChannels, 11, 0.6f));

        juce::StringArray args { path (tmp, "in.wav"), path (tmp, "out.wav"), "--preset", path (tmp, "state.tonvel"),
                                 "--link", path (tmp, "a.wav"), path (tmp, "a-out.wav"), "--quiet" };
        for (const auto* e : c.extra)
            args.add (e);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The linked stem is held to the same rule as the analysed file, since both have to be
        // aligned by the same latency.
        for (const auto& [from, to] : { std::pair { "in.wav", "out.wav" }, std::pair { "a.wav", "a-out.wav" } })
        {
            SCOPED_TRACE (to);
            // Both as the files hold them: the writer quantised the generated line.
            const auto source = readAudio (tmp.file (from));
            const auto out = readAudio (tmp.file (to));
            // Stops here on a different channel count, because the loop below indexes the source
            // by the output's channels.
            ASSERT_EQ (out.channels.size(), source.channels.size());
            // Comparing whole vectors also compares their lengths, so an output that is shifted,
            // cut short or padded fails as surely as one with changed samples. The sizes in the
            // message tell these apart.
            for (size_t ch = 0; ch < out.channels.size(); ++ch)
                EXPECT_TRUE (out.channels[ch] == source.channels[ch])
                    << "channel " << ch << " differs (" << out.channels[ch].size() << " samples, "
                    << source.channels[ch].size() << " in)";
        }
    }
}

// --live is a preset in Live: the same output, saved and restored as such; the
// latency it keeps is none.
TEST (LiveRender, IsWhatAPresetInLivePlaysAndDiffersFromTheLookAhead)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), line (48000.0, 1, 3, 1.0f));
    writeState (tmp.file ("live.tonvel"), liveOn);
    // Renders in.wav with the given options and returns the first line printed, which names the
    // settings. It uses EXPECT because ASSERT returns without a value and does not compile in a
    // lambda that returns a string. All outputs share one sample format, as whole files are
    // compared byte for byte below.
    const auto render = [&] (const char* out, const juce::StringArray& how) {
        juce::StringArray args { path (tmp, "in.wav"), path (tmp, out), "--bits", "32f" };
        args.addArray (how);
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 0) << out << ": " << run.output;
        return run.output.upToFirstOccurrenceOf ("\n", false, false);
    };

    const auto normalSettings = render ("normal.wav", {});
    // Has to run before the saved.wav render, which reads the preset written here.
    const auto liveSettings = render ("live.wav", { "--live", "--save-preset", path (tmp, "saved.tonvel") });
    render ("preset.wav", { "--preset", path (tmp, "live.tonvel") });
    render ("saved.wav", { "--preset", path (tmp, "saved.tonvel") });
    render ("kept.wav", { "--live", "--keep-latency" });
    render ("learned.wav", { "--live", "--learn", "--save-preset", path (tmp, "learned.tonvel") });

    EXPECT_TRUE (liveSettings.endsWith (", live (no look-ahead)")) << liveSettings;
    EXPECT_FALSE (normalSettings.contains ("live")) << normalSettings;

    // The reference for the comparisons that follow. It must first differ from the normal render,
    // otherwise the equalities would also hold if --live did nothing.
    const auto live = bytesOf (tmp.file ("live.wav"));
    EXPECT_FALSE (live == bytesOf (tmp.file ("normal.wav"))) << "--live rendered the look-ahead";
    for (const char* same : { "preset.wav", "saved.wav", "kept.wav" })
        EXPECT_TRUE (bytesOf (tmp.file (same)) == live) << same << " is not what --live wrote";

    // Learning sets the target, then the render plays Live, and the state keeps both.
    EXPECT_FALSE (bytesOf (tmp.file ("learned.wav")) == live) << "the learn pass changed nothing";
    // Each state is loaded into a fresh processor, so what is read back comes from the file and
    // not from an earlier pass of the loop.
    for (const char* state : { "saved.tonvel", "learned.tonvel" })
    {
        TonvelProcessor processor;
        tonvel::Control control (processor);
        const auto blob = bytesOf (tmp.file (state));
        // A refused state ends the test, since the checks below would then only read the
        // processor's defaults.
        ASSERT_EQ (control.applyState (blob.getData(), blob.getSize()), tonvel::StateAnswer::accepted) << state;
        EXPECT_TRUE (control.live()) << state;
        EXPECT_EQ (processor.getLatencySamples(), 0) << state;
        // Auto target is expected on for saved.tonvel, where nothing touched it, and off for
        // learned.tonvel, because learning fixes the target.
        EXPECT_EQ (control.autoTarget().isOn(), juce::String (state) == "saved.tonvel") << state;
    }
}

TEST (LiveRender, ABatchRendersEveryFileInLive)
{
    TempDir tmp;
    ASSERT_TRUE (tmp.file ("set").createDirectory());
    ASSERT_TRUE (tmp.file ("batch").createDirectory());
    const char* names[] = { "one.wav", "two.wav" };
    // The second letter picks the file's layout: "one.wav" has an n there and becomes mono with
    // seed 3, "two.wav" has a w and becomes stereo with seeds 9 and 10.
    for (const char* name : names)
        writeAudio (tmp.file ("set").getChildFile (name), line (44100.0, name[1] == 'n' ? 1 : 2, name[1] == 'n' ? 3u : 9u, 1.0f));

    const auto batch = runRender ({ "--out-dir", path (tmp, "batch"), "-j", "2", path (tmp, "set"), "--live", "--quiet" });
    ASSERT_EQ (batch.exitCode, 0) << batch.output;
    for (const char* name : names)
    {
        SCOPED_TRACE (name);
        // The same file rendered alone is the expected result. It goes to the top of the temporary
        // folder, so it overwrites neither the source in set nor the batch's output of the same
        // name.
        const auto alone = runRender ({ tmp.file ("set").getChildFile (name).getFullPathName(), path (tmp, name), "--live",
                                        "--quiet" });
        ASSERT_EQ (alone.exitCode, 0) << alone.output;
        EXPECT_TRUE (bytesOf (tmp.file ("batch").getChildFile (name)) == bytesOf (tmp.file (name)));
    }
}
