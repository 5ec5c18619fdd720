// However a render or a batch is stopped, nothing is left behind: no temporary
// file beside an output, no scratch folder, no render going on alone.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/file.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace apptest;

namespace
{

// The strings as the null-ended array of pointers exec takes.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

// tonvel-render started directly (so no shell ignores SIGINT for it), with its
// scratch space in `tmpdir` and both its output streams in `log`.
pid_t startRender (const juce::StringArray& args, const juce::File& tmpdir, const juce::File& log)
{
    std::vector<std::string> words { TONVEL_RENDER_PATH };
    for (const auto& a : args)
        words.push_back (a.toStdString());
    std::vector<std::string> env { "TMPDIR=" + tmpdir.getFullPathName().toStdString() };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("TMPDIR=", 0) != 0)
            env.emplace_back (*e);
    auto argv = pointersTo (words), envp = pointersTo (env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto logPath = log.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return error == 0 ? pid : -1;
}

bool waitFor (const std::function<bool()>& condition, int milliseconds = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.tmp"))
        found.add (f.getFileName());
    return found;
}

Audio bass (double seconds) { return monoBass (48000.0, seconds, 11u); }

int endingSignal (pid_t pid)
{
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED (status) ? WTERMSIG (status) : 1000 + WEXITSTATUS (status);
}

} // namespace

// The parent of a batch passes the signal on, waits for its renders, removes
// their temporaries and its scratch folder, and ends by that signal. Killed
// outright, it cannot clean up itself, but its renders stop with it.
TEST (Interrupts, ABatchStopsItsRendersAndLeavesNothingBehind)
{
    TempDir tmp;
    const auto in = tmp.file ("in"), out = tmp.file ("out"), scratch = tmp.file ("scratch");
    for (const auto& f : { in, out, scratch })
        f.createDirectory();
    const auto audio = bass (240.0);
    writeAudio (in.getChildFile ("a.wav"), audio);
    writeAudio (in.getChildFile ("b.wav"), audio);

    for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL })
    {
        SCOPED_TRACE (::strsignal (sig));
        const auto log = tmp.file ("log.txt");
        const pid_t pid = startRender ({ "--out-dir", out.getFullPathName(), "-j", "2", in.getFullPathName(), "--quiet" },
                                       scratch, log);
        ASSERT_GT (pid, 0);
        ASSERT_TRUE (waitFor ([&] { return temporariesIn (out).size() == 2; })) << log.loadFileAsString();
        ::kill (pid, sig);
        EXPECT_EQ (endingSignal (pid), sig) << log.loadFileAsString();

        // the renders end too, taking their temporaries with them, and write nothing
        EXPECT_TRUE (waitFor ([&] { return temporariesIn (out).isEmpty(); }, 5000));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
        const int scratchLeft = scratch.findChildFiles (juce::File::findFilesAndDirectories, false).size();
        EXPECT_EQ (scratchLeft, sig == SIGKILL ? 1 : 0);
        if (sig == SIGKILL)
        {
            // the next batch knows the folder for a gone batch's and removes it
            tmp.file ("next").createDirectory();
            writeAudio (tmp.file ("next/c.wav"), bass (1.0));
            const pid_t next = startRender ({ "--out-dir", out.getFullPathName(), tmp.file ("next").getFullPathName(), "--quiet" },
                                            scratch, log);
            EXPECT_EQ (endingSignal (next), 1000) << log.loadFileAsString();
            EXPECT_EQ (scratch.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
        }
        scratch.deleteRecursively();
        scratch.createDirectory();
    }
}

// Only what is certainly a gone batch's scratch folder is removed: one named
// for a live process, locked, holding anything else, or a link stays.
TEST (Interrupts, TheNextBatchRemovesOnlyAGoneBatchsScratchFolder)
{
    TempDir tmp;
    const auto scratch = tmp.file ("scratch"), out = tmp.file ("out"), target = tmp.file ("target");
    for (const auto& f : { scratch, out, target })
        f.createDirectory();
    writeAudio (tmp.file ("in.wav"), bass (1.0));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ASSERT_GT (child, 0);
    ::waitpid (child, nullptr, 0);
    const auto gone = juce::String (static_cast<int> (child)), live = juce::String (static_cast<int> (::getpid()));

    struct Case
    {
        juce::String name;
        juce::StringArray files;
        bool removed;
    };
    const Case cases[] = {
        { "tonvel-batch-" + gone + "-1", { "0.json", "12.json", ".3.json.tonvel-77-ab12.tmp" }, true },
        { "tonvel-batch-" + gone + "-2", {}, true },
        { "tonvel-batch-" + gone + "-3", { "0.json", "notes.txt" }, false },
        { "tonvel-batch-" + live + "-4", { "0.json" }, false },
        { "tonvel-batch-" + gone + "-5", { "0.json" }, false }, // locked below, as by a batch we cannot see
        { "tonvel-batch-" + gone, { "0.json" }, false },
        { "tonvel-batch-x" + gone + "-6", { "0.json" }, false },
    };
    for (const auto& c : cases)
    {
        scratch.getChildFile (c.name).createDirectory();
        for (const auto& f : c.files)
            scratch.getChildFile (c.name).getChildFile (f).replaceWithText ("{}");
    }
    const int lock = ::open (scratch.getChildFile (cases[4].name).getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);
    target.getChildFile ("0.json").replaceWithText ("{}");
    const auto link = scratch.getChildFile ("tonvel-batch-" + gone + "-7");
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    const auto log = tmp.file ("log.txt");
    const pid_t pid = startRender ({ "--out-dir", out.getFullPathName(), tmp.file ("in.wav").getFullPathName(), "--quiet" },
                                   scratch, log);
    EXPECT_EQ (endingSignal (pid), 1000) << log.loadFileAsString();
    ::close (lock);
    for (const auto& c : cases)
    {
        EXPECT_EQ (scratch.getChildFile (c.name).exists(), ! c.removed) << c.name;
        for (const auto& f : c.files)
            EXPECT_EQ (scratch.getChildFile (c.name).getChildFile (f).existsAsFile(), ! c.removed) << c.name << "/" << f;
    }
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (target.getChildFile ("0.json").existsAsFile());
}

// A render of a batch that is killed outright is reported as killed, and the
// batch removes the temporary file it could not remove itself.
TEST (Interrupts, ARenderKilledInABatchIsReportedAndItsTemporaryRemoved)
{
    TempDir tmp;
    const auto out = tmp.file ("out");
    out.createDirectory();
    const auto in = tmp.file ("take.wav");
    writeAudio (in, bass (240.0));
    const auto log = tmp.file ("log.txt");
    const pid_t pid = startRender ({ "--out-dir", out.getFullPathName(), in.getFullPathName() }, tmp.dir, log);
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitFor ([&] { return temporariesIn (out).size() == 1; }));

    // ".take.wav.tonvel-<pid>-<random>.tmp"
    const auto name = temporariesIn (out)[0];
    const pid_t child = name.fromFirstOccurrenceOf (".tonvel-", false, false).upToFirstOccurrenceOf ("-", false, false).getIntValue();
    ASSERT_GT (child, 0) << name;
    ::kill (child, SIGKILL);

    EXPECT_EQ (endingSignal (pid), 1000 + 2);
    const auto said = log.loadFileAsString();
    EXPECT_TRUE (said.contains ("take.wav: FAILED, skipped: the render was killed by signal 9")) << said;
    EXPECT_FALSE (said.contains ("status 0")) << said;
    EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
}

// Every temporary file is known to the interrupt cleanup, however many a render
// makes: twenty linked stems and the analysed file.
TEST (Interrupts, ARenderWithTwentyLinkedStemsLeavesNoTemporary)
{
    TempDir tmp;
    const auto in = tmp.file ("di.wav");
    writeAudio (in, bass (120.0));
    juce::StringArray args { in.getFullPathName(), tmp.file ("di-out.wav").getFullPathName(), "--quiet" };
    for (int k = 0; k < 20; ++k)
        args.addArray ({ "--link", in.getFullPathName(), tmp.file ("stem" + juce::String (k) + ".wav").getFullPathName() });
    const auto before = tmp.names();

    const pid_t pid = startRender (args, tmp.dir, tmp.file ("log.txt"));
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitFor ([&] { return temporariesIn (tmp.dir).size() == 21; }));
    ::kill (pid, SIGINT);
    EXPECT_EQ (endingSignal (pid), SIGINT);

    auto after = tmp.names();
    after.removeString ("log.txt");
    EXPECT_EQ (after, before) << "no output committed, no temporary left: " << after.joinIntoString (" ");
}
