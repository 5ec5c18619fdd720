#include "app/batch/BatchChild.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace tonvelapp
{

namespace
{

// Set in the children's environment: the batch process they belong to.
const char* const parentVariable = "TONVEL_BATCH_PARENT";

// The running children, one slot per job, for the signal handler: plain atomics,
// as it can neither allocate nor lock.
std::unique_ptr<std::atomic<pid_t>[]> running;
int runningSlots = 0;
volatile std::sig_atomic_t interruption = 0;

extern "C" void passOnInterruption (int sig);
extern "C" void passOnInterruption (int sig)
{
    if (interruption == 0)
        interruption = sig;
    const int forwarded = sig == SIGINT || sig == SIGTERM || sig == SIGHUP ? sig : SIGTERM;
    for (int i = 0; i < runningSlots; ++i)
        if (const pid_t p = running[static_cast<size_t> (i)].load(); p > 0)
            ::kill (p, forwarded);
}

// The signals that end a process without it being at fault; the others (a crash)
// keep the cleanup every command has.
const int passedOnSignals[] = { SIGHUP, SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR };

} // namespace

BatchChild::~BatchChild()
{
    if (child > 0)
    {
        ::kill (child, SIGTERM);
        wait();
    }
}

bool BatchChild::start (const juce::StringArray& args)
{
    if (interruption != 0 || args.isEmpty())
        return false;
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    std::vector<std::string> words;
    for (const auto& a : args)
        words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    pid_t started = -1;
    const int error = ::posix_spawn (&started, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    if (error != 0)
    {
        ::close (fds[0]);
        return false;
    }
    child = started;
    pipeIn = fds[0];

    for (int i = 0; i < runningSlots && slot < 0; ++i)
    {
        pid_t free = 0;
        if (running[static_cast<size_t> (i)].compare_exchange_strong (free, child))
            slot = i;
    }
    // An interruption that came while it started did not reach it.
    if (interruption != 0)
        ::kill (child, SIGTERM);
    return true;
}

int BatchChild::read (char* buffer, int size)
{
    for (;;)
    {
        const auto n = ::read (pipeIn, buffer, static_cast<size_t> (size));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<int> (n) : 0;
    }
}

std::string BatchChild::wait()
{
    if (pipeIn >= 0)
        ::close (pipeIn);
    pipeIn = -1;
    if (child <= 0)
        return "was not started";

    // Waited for without being reaped first, so that its id cannot be reused by
    // another process while the handler may still pass a signal to it.
    siginfo_t info {};
    while (::waitid (P_PID, static_cast<id_t> (child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }
    if (slot >= 0)
        running[static_cast<size_t> (slot)] = 0;
    slot = -1;
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    child = -1;

    if (WIFSIGNALED (status))
        return "was killed by signal " + std::to_string (WTERMSIG (status)) + " (" + ::strsignal (WTERMSIG (status)) + ")";
    if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
        return "ended with status " + std::to_string (WEXITSTATUS (status));
    return {};
}

void prepareBatchSignals (int jobs)
{
    running.reset (new std::atomic<pid_t>[static_cast<size_t> (jobs)]);
    for (int i = 0; i < jobs; ++i)
        running[static_cast<size_t> (i)] = 0;
    runningSlots = jobs;
    ::setenv (parentVariable, std::to_string (::getpid()).c_str(), 1);

    struct sigaction action {};
    action.sa_handler = passOnInterruption;
    sigfillset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : passedOnSignals)
    {
        struct sigaction previous {};
        if (::sigaction (sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction (sig, &action, nullptr);
    }
}

int batchInterruption() { return interruption; }

void endByInterruption()
{
    const int sig = interruption != 0 ? interruption : SIGTERM;
    std::signal (sig, SIG_DFL);
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, sig);
    ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
    ::raise (sig);
    std::_Exit (128 + sig);
}

void stopWithBatchParent()
{
    const char* parent = std::getenv (parentVariable);
    if (parent == nullptr)
        return;
#ifdef __linux__
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
#endif
    // Gone already before it could be watched.
    if (::getppid() != static_cast<pid_t> (std::atol (parent)))
        ::raise (SIGTERM);
}

} // namespace tonvelapp
