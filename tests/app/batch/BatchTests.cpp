// Many files in one command must give what one render per file gives.

#include "AppHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace
{

// Builds short synthetic bass files, runs the render binary over them as one --out-dir command and
// compares the outputs byte for byte with those of single renders. The printed text is checked
// too, with a small counter that looks at how lines begin. The second scenario repeats one batch
// command on an output folder that changes between runs, so its steps depend on their order. The
// last one passes command lines that must be refused with exit code 2 and must leave the folder's
// names as they were.
Audio bass (double rate, int channels, double level)
{
    Audio a { rate, 24, false, {} };
    for (int c = 0; c < channels; ++c)
        a.channels.push_back (testsig::bassLine ({ { 28, level - 2.0 * c, 0.35, 0.05 },
                                                   { 33, level - 7.0, 0.30, 0.05 },
                                                   { 31, level + 4.0, 0.35, 0.05 },
                                                   { 36, level - 3.0, 0.30, 0.20 } },
                                                 rate));
    return a;
}

// Splits the text at line breaks and counts the lines that begin with start, case included. A
// match further along a line adds nothing, so a file name inside a longer message is not counted.
int linesStartingWith (const juce::String& output, const juce::String& start)
{
    juce::StringArray lines;
    lines.addLines (output);
    int n = 0;
    for (const auto& l : lines)
        n += l.startsWith (start) ? 1 : 0;
    return n;
}

} // namespace

// The single renders made first are the reference for every job count, so both sides must be given
// the same settings.
TEST (Batch, EveryJobCountGivesTheSingleRendersOutputs)
{
    TempDir tmp;
    tmp.file ("set").createDirectory();
    // The inputs differ in rate, channel count and container, and reach the batch both through a
    // folder and by name.
    writeAudio (tmp.file ("set/a.wav"), bass (48000.0, 1, -16.0));
    writeAudio (tmp.file ("set/b.aiff"), bass (44100.0, 2, -20.0));
    // Lies in the folder given to the batch but must not be counted: the summary still says 3 of
    // 3.
    tmp.file ("set/notes.txt").replaceWithText ("not audio, and not taken");
    writeAudio (tmp.file ("c.wav"), bass (96000.0, 1, -24.0));
    const juce::StringArray settings { "--fund", "70", "--maxcorr=9" };

    tmp.file ("single").createDirectory();
    for (const auto* name : { "set/a.wav", "set/b.aiff", "c.wav" })
    {
        // Only the file name is kept, so set/a.wav goes to single/a.wav. That matches the flat
        // layout expected in the --out-dir folder.
        auto args = juce::StringArray { tmp.file (name).getFullPathName(),
                                        tmp.file ("single").getChildFile (juce::File (name).getFileName()).getFullPathName() };
        args.addArray (settings);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << name << "\n" << run.output;
    }

    // Eight jobs are more than the three files, which covers jobs that have nothing to do.
    for (const auto* jobs : { "1", "2", "8" })
    {
        SCOPED_TRACE (juce::String ("-j ") + jobs);
        const auto out = tmp.file (juce::String ("out") + jobs);
        out.createDirectory();
        auto args = juce::StringArray { "--out-dir", out.getFullPathName(), "-j", jobs, tmp.file ("set").getFullPathName(),
                                        tmp.file ("c.wav").getFullPathName() };
        args.addArray (settings);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::StringArray names;
        // Folders and hidden files are listed as well, so a leftover temporary file or a copied
        // set folder would fail the comparison of names.
        for (const auto& f : out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        EXPECT_EQ (names, (juce::StringArray { "a.wav", "b.aiff", "c.wav" }));
        for (const auto& name : names)
        {
            EXPECT_EQ (bytesOf (out.getChildFile (name)), bytesOf (tmp.file ("single").getChildFile (name))) << name;
            // The added blank keeps a line such as "a.wav: FAILED" from passing as a table row.
            EXPECT_EQ (linesStartingWith (run.output, name + " "), 1) << "one table row for " << name << "\n" << run.output;
        }
        EXPECT_EQ (linesStartingWith (run.output, "["), 3) << run.output;
        EXPECT_TRUE (run.output.contains ("Rendered 3 of 3 files")) << run.output;
    }
}

TEST (Batch, ABadFileIsSkippedAndNothingIsOverwrittenWithoutForce)
{
    TempDir tmp;
    tmp.file ("set").createDirectory();
    tmp.file ("out").createDirectory();
    writeAudio (tmp.file ("set/one.wav"), bass (48000.0, 1, -18.0));
    tmp.file ("set/broken.wav").replaceWithText ("RIFF but nothing after it");
    writeAudio (tmp.file ("set/two.wav"), bass (44100.0, 2, -22.0));
    const auto out = tmp.file ("out");
    const juce::StringArray batch { "--out-dir", out.getFullPathName(), "-j", "2", tmp.file ("set").getFullPathName() };

    const auto first = runRender (batch);
    // One unreadable file is enough for exit code 2, although the other two are rendered.
    EXPECT_EQ (first.exitCode, 2) << first.output;
    EXPECT_TRUE (first.output.contains ("broken.wav: FAILED")) << first.output;
    EXPECT_TRUE (first.output.contains ("Rendered 2 of 3 files")) << first.output;

    // Quiet, a failure is one line that names the file once.
    tmp.file ("quiet").createDirectory();
    const auto quiet = runRender ({ "--out-dir", tmp.file ("quiet").getFullPathName(), "--quiet",
                                    tmp.file ("set").getFullPathName() });
    EXPECT_EQ (quiet.exitCode, 2) << quiet.output;
    const auto brokenPath = tmp.file ("set/broken.wav").getFullPathName();
    EXPECT_TRUE (quiet.output.contains (brokenPath)) << quiet.output;
    // Equal first and last positions mean the path occurs once. They are also equal, both -1, when
    // it is absent, so the check for its presence has to come with this one.
    EXPECT_EQ (quiet.output.indexOf (brokenPath), quiet.output.lastIndexOf (brokenPath)) << quiet.output;
    juce::StringArray written;
    for (const auto& f : out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        written.add (f.getFileName());
    written.sort (false);
    EXPECT_EQ (written, (juce::StringArray { "one.wav", "two.wav" }));

    const auto single = runRender ({ tmp.file ("set/one.wav").getFullPathName(), tmp.file ("one.wav").getFullPathName() });
    ASSERT_EQ (single.exitCode, 0) << single.output;
    EXPECT_EQ (bytesOf (out.getChildFile ("one.wav")), bytesOf (tmp.file ("one.wav")));

    // An existing output stops the whole batch before any file is touched.
    out.getChildFile ("one.wav").replaceWithText ("an earlier mix that must survive");
    // With one.wav in the way and two.wav gone, a batch that looked at each output only when its
    // turn came could still write two.wav.
    out.getChildFile ("two.wav").deleteFile();
    const auto again = runRender (batch);
    EXPECT_EQ (again.exitCode, 2) << again.output;
    EXPECT_TRUE (again.output.contains ("--force")) << again.output;
    EXPECT_EQ (out.getChildFile ("one.wav").loadFileAsString(), "an earlier mix that must survive");
    EXPECT_FALSE (out.getChildFile ("two.wav").exists());

    auto forced = batch;
    forced.add ("--force");
    const auto replaced = runRender (forced);
    // broken.wav is still in the set, so the forced run ends with 2 as well, even though it
    // replaces the good outputs.
    EXPECT_EQ (replaced.exitCode, 2) << replaced.output;
    EXPECT_EQ (bytesOf (out.getChildFile ("one.wav")), bytesOf (tmp.file ("one.wav")));
    EXPECT_TRUE (out.getChildFile ("two.wav").existsAsFile());
}

TEST (Batch, OptionsThatNameOneFileAreRefused)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), bass (48000.0, 1, -18.0));
    const auto in = tmp.file ("in.wav").getFullPathName();
    const auto dir = tmp.dir.getFullPathName();
    const juce::StringArray cases[] = {
        { "--out-dir", dir, in, "--report", tmp.file ("r.csv").getFullPathName() },
        { "--out-dir", dir, in, "--png", tmp.file ("r.png").getFullPathName() },
        { "--out-dir", tmp.file ("nowhere").getFullPathName(), in },
        { "--out-dir", dir },
        { "--out-dir", dir, "-j", "0", in },
        { in, tmp.file ("o.wav").getFullPathName(), "-j", "2" },
        { "analyze", in, "--out-dir", dir },
    };
    for (const auto& args : cases)
    {
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ") << "\n" << run.output;
        // All rows share this folder, so each must leave in.wav alone in it: no report, no
        // picture, no output and no newly made "nowhere" folder.
        EXPECT_EQ (tmp.names(), juce::StringArray { "in.wav" }) << args.joinIntoString (" ");
    }
}
