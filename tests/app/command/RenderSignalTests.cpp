// Signals and names: whatever ends the process leaves no temporary file, a
// signal the caller chose to ignore stays ignored, and any name the file
// system takes is a name the command takes.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace apptest;

namespace
{

// Starts a render of `in` into `out`; with `ignored` set, that signal is
// ignored in the child as `nohup` would leave it.
pid_t startRender (const juce::File& in, const juce::File& out, int ignored = 0)
{
    const std::string binary = TONVEL_RENDER_PATH;
    const std::string inPath = in.getFullPathName().toStdString(), outPath = out.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (binary.c_str()), const_cast<char*> (inPath.c_str()),
                              const_cast<char*> (outPath.c_str()), const_cast<char*> ("--quiet"), nullptr };
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (ignored != 0)
        ::sigaction (ignored, &ignore, &previous);
    pid_t pid = 0;
    const int failed = posix_spawn (&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ);
    if (ignored != 0)
        ::sigaction (ignored, &previous, nullptr);
    return failed == 0 ? pid : -1;
}

bool waitForTemporary (const TempDir& tmp, int filesBefore)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (tmp.names().size() > filesBefore)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

Audio longInput()
{
    Audio a;
    a.rate = 48000.0;
    a.bits = 16;
    a.channels.push_back (testBass (a.rate, 240.0, 9u));
    return a;
}

} // namespace

TEST (RenderSignals, EverySignalThatEndsTheRenderRemovesItsTemporary)
{
    TempDir tmp;
    const auto in = tmp.file ("long.wav");
    writeAudio (in, longInput());
    const auto before = tmp.names();

    // No core files from the signals that dump one.
    rlimit core {}, none {};
    ::getrlimit (RLIMIT_CORE, &core);
    ::setrlimit (RLIMIT_CORE, &none);

    for (int sig : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGRTMIN + 1 })
    {
        SCOPED_TRACE (strsignal (sig));
        const pid_t pid = startRender (in, tmp.file ("out.wav"));
        ASSERT_GT (pid, 0);
        ASSERT_TRUE (waitForTemporary (tmp, before.size()));
        ::kill (pid, sig);
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == sig) << "status " << status;
        EXPECT_EQ (tmp.names(), before);
    }
    ::setrlimit (RLIMIT_CORE, &core);
}

TEST (RenderSignals, IgnoredHangupLetsTheRenderFinish)
{
    TempDir tmp;
    const auto in = tmp.file ("long.wav");
    writeAudio (in, longInput());
    const auto before = tmp.names();

    const pid_t pid = startRender (in, tmp.file ("out.wav"), SIGHUP);
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitForTemporary (tmp, before.size()));
    ::kill (pid, SIGHUP);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
    EXPECT_EQ (readAudio (tmp.file ("out.wav")).length(), readAudio (in).length());
}

// 80 characters of three bytes each: 240 of the 255 bytes a name may take.
TEST (RenderSignals, LongNamesInAnyScriptAreTaken)
{
    TempDir tmp;
    Audio a;
    a.rate = 48000.0;
    a.bits = 16;
    a.channels.push_back (testBass (a.rate, 0.5, 2u));
    writeAudio (tmp.file ("in.wav"), a);

    const auto name = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe4\xbd\x8e")), 80) + ".wav";
    ASSERT_EQ (name.getNumBytesAsUTF8(), 244u);
    const auto run = runRender ({ "in.wav", name, "--quiet", "--report", name + ".csv" }, tmp.dir);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readAudio (tmp.file (name)).length(), a.length());
    EXPECT_TRUE (tmp.file (name + ".csv").existsAsFile());
    EXPECT_EQ (tmp.names().size(), 3);
}
