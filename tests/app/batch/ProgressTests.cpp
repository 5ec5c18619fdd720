// Progress of a batch: each render tells the batch how far it has come, and the
// batch turns that into one bar on a terminal.

#include "AppHarness.h"
#include "app/batch/Progress.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace apptest;
using tonvelapp::BatchProgress;

// Follows progress from the arithmetic to the screen. A table drives BatchProgress through start,
// set and finish and compares its fraction and its text. The report line is then written and
// parsed back, and after that the real binary runs as a batch on a terminal, as a batch through a
// pipe, and as a single render with --progress-lines. Report lines must parse when they are asked
// for, and must not show in what a batch prints.
TEST (Progress, BatchFractionWeighsEachFileAndOnlyMovesForward)
{
    struct Case
    {
        const char* name;
        // One weight per file; the position here is the file number passed to start, set and
        // finish.
        std::vector<double> weights;
        std::function<void (BatchProgress&)> events;
        double fraction;
        const char* detail;
    };
    // The expected fraction is the weight done over the total weight. With weights 3 and 1, file 1
    // finished and file 0 halfway give (1 + 1.5) / 4 = 0.625. Weights of 0 and NaN count as 1, so
    // finishing the file of weight 2 gives 2 / 4 = 0.5. A file that finishes after reporting only
    // 0.1 is still credited in full: (1 + 1) / 4 = 0.5.
    const std::vector<Case> cases {
        { "nothing started", { 1, 1, 1, 1 }, [] (BatchProgress&) {}, 0.0, "0 of 4 files done, 0 running" },
        { "half of one of four", { 1, 1, 1, 1 }, [] (BatchProgress& p) { p.start (2); p.set (2, 0.5); }, 0.125,
          "0 of 4 files done, 1 running" },
        { "by weight", { 3, 1 }, [] (BatchProgress& p) { p.start (1); p.finish (1); p.start (0); p.set (0, 0.5); },
          0.625, "1 of 2 files done, 1 running" },
        { "empty and unreadable files weigh as one byte", { 0, std::nan (""), 2 },
          [] (BatchProgress& p) { p.start (2); p.finish (2); }, 0.5, "1 of 3 files done, 0 running" },
        { "a report never takes a file back", { 1, 1 },
          [] (BatchProgress& p) { p.start (0); p.set (0, 0.6); p.set (0, 0.4); p.set (0, std::nan ("")); }, 0.3,
          "0 of 2 files done, 1 running" },
        { "reports before the start or after the end are ignored", { 1, 1 },
          [] (BatchProgress& p) { p.set (0, 0.9); p.start (1); p.finish (1); p.set (1, 0.2); }, 0.5,
          "1 of 2 files done, 0 running" },
        { "a failed file counts as done", { 1, 1, 2 },
          [] (BatchProgress& p) { p.start (0); p.set (0, 0.1); p.finish (0); p.start (1); p.finish (1); }, 0.5,
          "2 of 3 files done, 0 running" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BatchProgress p (c.weights);
        c.events (p);
        EXPECT_NEAR (p.fraction(), c.fraction, 1e-12);
        EXPECT_EQ (p.detail(), c.detail);
    }
}

TEST (Progress, ReportLinesRoundTripAndNothingElseIsTakenForOne)
{
    // 0.999 must not come back as 1.0: the two are 0.001 apart, and the tolerance used here is
    // half of that.
    for (const double f : { 0.0, 0.25, 0.999, 1.0 })
    {
        auto line = tonvelapp::progressReport (f);
        ASSERT_EQ (line.back(), '\n');
        // The report carries its own newline, while the parser takes the line without it.
        line.pop_back();
        double parsed = -1.0;
        EXPECT_TRUE (tonvelapp::parseProgressReport (line, parsed)) << line;
        EXPECT_NEAR (parsed, f, 0.0005) << line;
    }

    // These fail for a missing or non-numeric value, a value outside 0 to 1, text after the number
    // or a blank before the word. An ordinary message of the program must not pass either.
    for (const char* line : { "tonvel-progress", "tonvel-progress ", "tonvel-progress abc", "tonvel-progress 1.5",
                              "tonvel-progress -0.1", "tonvel-progress 0.5x", "tonvel-progress nan",
                              "tonvel-render: in.wav is not audio", " tonvel-progress 0.5" })
    {
        double parsed = -1.0;
        EXPECT_FALSE (tonvelapp::parseProgressReport (line, parsed)) << line;
    }
}

namespace
{
// What a terminal shows of a command: run under script(1), which gives it one.
juce::String onTerminal (const juce::StringArray& args)
{
    juce::String command;
    // The command goes through a shell, so the quotes keep a path with blanks in one piece. The
    // arguments must not contain a single quote themselves.
    for (const auto& a : args)
        command << "'" << a << "' ";
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "script", "-qec", command, "/dev/null" }))
        return {};
    // The output is read to its end before the wait, so the child cannot get stuck on a full pipe.
    const auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (120000);
    return out;
}

Audio bass (double rate)
{
    return { rate, 16, false, { testsig::bassLine ({ { 28, -16.0, 0.4, 0.05 }, { 33, -26.0, 0.4, 0.05 } }, rate) } };
}
} // namespace

TEST (Progress, BatchShowsOneBarOnATerminalAndALinePerFileOtherwise)
{
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "script(1) is needed to give the batch a terminal";

    TempDir tmp;
    writeAudio (tmp.file ("a.wav"), bass (48000.0));
    writeAudio (tmp.file ("b.wav"), bass (44100.0));
    tmp.file ("c.wav").replaceWithText ("not audio");
    // Each run has its own output folder, because files left by the first would make the second
    // refuse to start without --force.
    tmp.file ("tty").createDirectory();
    tmp.file ("pipe").createDirectory();
    const auto files = [&] (const char* dir) {
        return juce::StringArray { TONVEL_RENDER_PATH, "--out-dir", tmp.file (dir).getFullPathName(), "-j", "2",
                                   tmp.file ("a.wav").getFullPathName(), tmp.file ("b.wav").getFullPathName(),
                                   tmp.file ("c.wav").getFullPathName() };
    };

    const auto tty = onTerminal (files ("tty"));
    EXPECT_TRUE (tty.contains ("rendering  [")) << tty;
    EXPECT_TRUE (tty.contains ("files done")) << tty;
    EXPECT_FALSE (tty.contains ("[1/3]")) << "a line per file on the bar's terminal:\n" << tty;
    EXPECT_FALSE (tty.contains ("tonvel-progress")) << "a render's report leaked:\n" << tty;
    EXPECT_TRUE (tty.contains ("c.wav: c.wav is not audio") || tty.contains ("c.wav is not audio")) << tty;
    EXPECT_TRUE (tty.contains ("Rendered 2 of 3 files")) << tty;

    auto piped = files ("pipe");
    // runRender supplies the program itself, so the path that script(1) needed as the first word
    // comes off.
    piped.remove (0);
    const auto run = runRender (piped);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    // The count reaches 3 although c.wav fails, since a failed file also counts as done.
    EXPECT_TRUE (run.output.contains ("[3/3]")) << run.output;
    EXPECT_FALSE (run.output.contains ("rendering  [")) << run.output;
    EXPECT_FALSE (run.output.contains ("tonvel-progress")) << run.output;

    // Both ways the same files are written.
    for (const auto* name : { "a.wav", "b.wav" })
        EXPECT_TRUE (bytesOf (tmp.file ("tty").getChildFile (name)) == bytesOf (tmp.file ("pipe").getChildFile (name)))
            << name;
    EXPECT_FALSE (tmp.file ("tty/c.wav").exists());
}

// A render started by a batch reports its progress, forward only, up to the end.
TEST (Progress, RenderReportsItsProgressAsLines)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), bass (48000.0));
    // --quiet keeps other text out, so every line of the output can be required to parse as a
    // report.
    const auto run = runRender ({ tmp.file ("in.wav").getFullPathName(), tmp.file ("out.wav").getFullPathName(), "--learn",
                                  "--quiet", "--progress-lines" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray lines;
    // Without the trim, blank text at either end could add a line that is no report and fail the
    // loop.
    lines.addLines (run.output.trim());
    // Starts below 0 so that a first report of 0.0 counts as a step forward; after that an equal
    // value fails too.
    double last = -1.0;
    for (const auto& l : lines)
    {
        double f = 0.0;
        ASSERT_TRUE (tonvelapp::parseProgressReport (l.toStdString(), f)) << l;
        EXPECT_GT (f, last) << l;
        last = f;
    }
    EXPECT_GE (lines.size(), 2) << "a learn pass and a render";
    EXPECT_EQ (last, 1.0);
}
