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
#include <sys/prctl.h>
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
// scratch space in `tmpdir` and both its output streams in `log`; with
// `ownGroup`, as the leader of a process group of its own, as a shell's job is.
pid_t startRender (const juce::StringArray& args, const juce::File& tmpdir, const juce::File& log, bool ownGroup = false)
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    if (ownGroup)
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);
    }
    pid_t pid = -1;
    const int error = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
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
    found.sort (false);
    return found;
}

Audio bass (double seconds) { return monoBass (48000.0, seconds, 11u); }

// The process id in a temporary's name: ".take.wav.tonvel-<pid>-<random>.tmp".
pid_t ownerOf (const juce::String& temporary)
{
    return temporary.fromLastOccurrenceOf (".tonvel-", false, false).upToFirstOccurrenceOf ("-", false, false).getIntValue();
}

// A process id that no process has: a child's that has ended and been reaped.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ::waitpid (child, nullptr, 0);
    return child;
}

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

// Killed outright (SIGKILL, the out-of-memory killer), a render cannot remove its
// temporary, and a batch whose whole process group is killed leaves one per
// render. The next render or batch writing into the folder removes them, and
// nothing a process that still lives may be writing.
TEST (Interrupts, TheNextRunRemovesTheTemporariesOfRendersKilledOutright)
{
    // The batch's renders outlive it by a moment: reaped here, their ids are
    // certainly free when the next run looks.
    struct Subreaper
    {
        Subreaper() { ::prctl (PR_SET_CHILD_SUBREAPER, 1); }
        ~Subreaper() { ::prctl (PR_SET_CHILD_SUBREAPER, 0); }
    } const reaper;
    const auto gone = juce::String (static_cast<int> (goneProcess()));
    const auto live = juce::String (static_cast<int> (::getpid()));
    struct Leftover
    {
        juce::String name;
        bool removed;
    };
    const Leftover others[] = {
        { ".old.wav.tonvel-" + gone + "-7f3a.tmp", true },     // an earlier run's
        { ".live.wav.tonvel-" + live + "-7f3a.tmp", false },   // this process is alive
        { ".locked.wav.tonvel-" + gone + "-1b.tmp", false },   // locked, as by a render we cannot see
        { ".link.wav.tonvel-" + gone + "-2c.tmp", false },     // a link, not a file
        { "shown.wav.tonvel-" + gone + "-3d.tmp", false },     // not hidden
        { ".odd.wav.tonvel-" + gone + "-xyz.tmp", false },     // not a name Tonvel makes
    };
    struct Case
    {
        const char* name;
        bool batch;
    };
    for (const auto c : { Case { "a render, then a render", false }, Case { "a batch's process group, then a batch", true } })
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const auto in = tmp.file ("in"), out = tmp.file ("out"), next = tmp.file ("next");
        for (const auto& f : { in, out, next })
            f.createDirectory();
        writeAudio (in.getChildFile ("a.wav"), bass (240.0));
        if (c.batch)
            writeAudio (in.getChildFile ("b.wav"), bass (240.0));
        writeAudio (next.getChildFile ("c.wav"), bass (1.0));
        const auto log = tmp.file ("log.txt");
        const int renders = c.batch ? 2 : 1;

        const pid_t pid = c.batch ? startRender ({ "--out-dir", out.getFullPathName(), "-j", "2", in.getFullPathName(), "--quiet" },
                                                 tmp.dir, log, true)
                                  : startRender ({ in.getChildFile ("a.wav").getFullPathName(), out.getChildFile ("a.wav").getFullPathName(),
                                                   "--quiet" },
                                                 tmp.dir, log, true);
        ASSERT_GT (pid, 0);
        ASSERT_TRUE (waitFor ([&] { return temporariesIn (out).size() == renders; })) << log.loadFileAsString();
        const auto killed = temporariesIn (out);
        ::kill (-pid, SIGKILL);
        EXPECT_EQ (endingSignal (pid), SIGKILL);
        for (const auto& t : killed)
        {
            const pid_t render = ownerOf (t);
            if (render != pid)
            {
                EXPECT_TRUE (waitFor ([&] { return ::waitpid (render, nullptr, WNOHANG) == render; })) << t;
            }
        }
        EXPECT_EQ (temporariesIn (out), killed) << "left by the killed renders";

        for (const auto& o : others)
            out.getChildFile (o.name).replaceWithText ("partial");
        const auto lockedPath = out.getChildFile (others[2].name).getFullPathName();
        const int lock = ::open (lockedPath.toRawUTF8(), O_RDONLY);
        ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);
        const auto linked = out.getChildFile (others[3].name);
        linked.deleteFile();
        ASSERT_TRUE (tmp.file ("kept.wav").replaceWithText ("someone's") && tmp.file ("kept.wav").createSymbolicLink (linked, true));

        const pid_t after = c.batch ? startRender ({ "--out-dir", out.getFullPathName(), next.getFullPathName(), "--quiet" }, tmp.dir, log)
                                    : startRender ({ next.getChildFile ("c.wav").getFullPathName(), out.getChildFile ("c.wav").getFullPathName(),
                                                     "--quiet" },
                                                   tmp.dir, log);
        EXPECT_EQ (endingSignal (after), 1000) << log.loadFileAsString();
        ::close (lock);
        EXPECT_TRUE (out.getChildFile ("c.wav").existsAsFile());
        for (const auto& t : killed)
            EXPECT_FALSE (out.getChildFile (t).exists()) << t << " of a killed render";
        for (const auto& o : others)
            EXPECT_EQ (out.getChildFile (o.name).exists() || out.getChildFile (o.name).isSymbolicLink(), ! o.removed) << o.name;
        EXPECT_TRUE (tmp.file ("kept.wav").existsAsFile());
    }
}
