#include "app/files/SafeOutput.h"

#include "app/Errors.h"
#include "app/files/Folder.h"
#include "app/files/RegularFile.h"
#include "engine/state/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tonvelapp
{

struct PendingNode
{
    std::atomic<bool> live { true };
    PendingNode* next = nullptr;
    std::string path;
};

namespace
{

constexpr size_t maxNameBytes = 255;

// Temporary paths the signal handler may have to remove, as many as the command
// makes. The handler can neither allocate nor lock, so it walks a list that only
// ever grows at its head: a node is made and filled before it is linked in, and
// stays (marked done) once its file is committed or removed.
std::atomic<PendingNode*> pendingHead { nullptr };

PendingNode* registerPending (const juce::File& f)
{
    auto* node = new PendingNode();
    node->path = f.getFullPathName().toStdString();
    node->next = pendingHead.load();
    while (! pendingHead.compare_exchange_weak (node->next, node))
    {
    }
    return node;
}

void unregisterPending (PendingNode* node)
{
    if (node != nullptr)
        node->live = false;
}

// A signal handler, so with the C calling convention.
extern "C" void removePendingAndExit (int sig);
extern "C" void removePendingAndExit (int sig)
{
    for (auto* node = pendingHead.load(); node != nullptr; node = node->next)
        if (node->live)
            ::unlink (node->path.c_str());
    // The handler was reset to the default on entry and the signal is blocked
    // until it returns: raised again, it ends the process as it would have.
    ::raise (sig);
}

// Every signal whose default action ends the process; SIGKILL cannot be caught.
const int endingSignals[] = { SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
};

void catchSignal (int sig, const struct sigaction& action)
{
    struct sigaction previous {};
    if (::sigaction (sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return; // an inherited "ignore" (nohup, a shell's background job) stays
    ::sigaction (sig, &action, nullptr);
}

const std::string temporaryMark = ".tonvel-";
const std::string temporaryTail = ".tmp";

bool allOf (const std::string& s, const char* digits, size_t most)
{
    return ! s.empty() && s.size() <= most && s.find_first_not_of (digits) == std::string::npos;
}

// "." + a name + ".tonvel-<pid>-<hex>.tmp", as temporaryName makes it: the
// process that made it, else 0.
pid_t temporaryOwner (const std::string& name)
{
    if (name.size() < 2 + temporaryMark.size() + temporaryTail.size() || name[0] != '.'
        || name.compare (name.size() - temporaryTail.size(), temporaryTail.size(), temporaryTail) != 0)
        return 0;
    const auto fieldsEnd = name.size() - temporaryTail.size();
    const auto at = name.rfind (temporaryMark, fieldsEnd);
    if (at == std::string::npos || at == 0)
        return 0;
    const auto fields = name.substr (at + temporaryMark.size(), fieldsEnd - at - temporaryMark.size());
    const auto dash = fields.find ('-');
    if (dash == std::string::npos || ! allOf (fields.substr (0, dash), "0123456789", 9)
        || ! allOf (fields.substr (dash + 1), "0123456789abcdef", 8))
        return 0;
    return static_cast<pid_t> (std::stol (fields.substr (0, dash)));
}

// The names in the folder open at `dir` that a PendingFile of some process made.
std::vector<std::string> temporariesIn (int dir)
{
    std::vector<std::string> names;
    namesIn (dir, names);
    names.erase (std::remove_if (names.begin(), names.end(), [] (const std::string& n) { return temporaryOwner (n) <= 0; }),
                 names.end());
    return names;
}

// True when `name` in `dir` is certainly a gone process's temporary: that process
// is gone, and the file is ours, a regular file (not a link) and not locked by a
// PendingFile that is still writing it (from a process we cannot see, in another
// process namespace sharing the folder).
bool removeIfGone (int dir, const std::string& name)
{
    if (! processIsGone (temporaryOwner (name)))
        return false;
    const int fd = ::openat (dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {}, named {};
    // The name must still be the file that was checked when it is removed.
    const bool gone = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_uid == ::geteuid()
                      && ::flock (fd, LOCK_EX | LOCK_NB) == 0
                      && ::fstatat (dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev
                      && named.st_ino == st.st_ino;
    const bool removed = gone && ::unlinkat (dir, name.c_str(), 0) == 0;
    ::close (fd);
    return removed;
}

// Moves `from` to `to` only if nothing is at `to`, not even a dangling link, in
// one step, so that nothing that appears there meanwhile is replaced. 0, or the
// errno of the failure (EEXIST when something is there).
int moveWithoutReplacing (const std::string& from, const std::string& to)
{
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that does not take the flag (some network ones): a hard link
    // is only ever made where nothing is; the temporary name then goes.
    if (::link (from.c_str(), to.c_str()) == 0)
    {
        ::unlink (from.c_str());
        return 0;
    }
    return errno;
}

// The name of a temporary file beside `target`: hidden, unique, and within the
// 255 bytes a name may take, however many bytes the target's characters need.
juce::String temporaryName (const juce::File& target)
{
    const auto suffix = ".tonvel-" + juce::String (static_cast<int> (::getpid())) + "-"
                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp";
    const size_t room = 255 - 1 - suffix.getNumBytesAsUTF8();
    juce::String kept;
    size_t bytes = 0;
    const auto name = target.getFileName(); // the characters below point into it
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes > room)
            break;
        kept += c;
    }
    return "." + kept + suffix;
}

const char* kindOf (std::filesystem::file_type type)
{
    using T = std::filesystem::file_type;
    return type == T::character ? "a character device"
           : type == T::block   ? "a block device"
           : type == T::fifo    ? "a FIFO"
           : type == T::socket  ? "a socket"
                                : "not a regular file";
}

std::filesystem::path fsPath (const juce::File& f)
{
    return std::filesystem::path (f.getFullPathName().toStdString());
}

} // namespace

namespace
{
// A control character would act on the terminal rather than be shown: ESC starts
// sequences that retitle the window or move the cursor, a newline or CR splits
// a line or a table's row.
bool isControl (unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string escaped (const std::string& bytes, bool keepNewlines)
{
    std::string shown;
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* end = p + bytes.size();
    while (p < end)
    {
        const bool control = isControl (*p) && ! (keepNewlines && *p == '\n');
        if (const size_t n = control ? 0 : tonvel::utf8SequenceLength (p, end); n > 0)
        {
            shown.append (reinterpret_cast<const char*> (p), n);
            p += n;
            continue;
        }
        const char digits[] = "0123456789abcdef";
        shown += { '\\', 'x', digits[*p >> 4], digits[*p & 15] };
        ++p;
    }
    return shown;
}
} // namespace

std::string escapedText (const std::string& bytes) { return escaped (bytes, true); }

std::string escapedLine (const std::string& bytes) { return escaped (bytes, false); }

juce::String shownPath (const juce::File& file)
{
    const auto line = escapedLine (pathOf (file));
    return juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()));
}

juce::String shownName (const juce::File& file)
{
    const auto line = escapedLine (file.getFileName().toStdString());
    return juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()));
}

juce::File fileFromArgument (const std::string& path)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute (std::filesystem::path (path), ec);
    if (path.empty())
        throw UsageError ("an empty path was given; name a file");
    if (ec)
        throw UsageError ("cannot resolve the path " + path);
    // From the bytes as they are: a name that is not UTF-8 keeps them.
    const auto text = absolute.lexically_normal().string();
    return juce::File (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent (fsPath (a), fsPath (b), ec);
    return ! ec && same;
}

void checkOutputPath (const juce::File& out, const juce::File& input, bool force, const char* what)
{
    const std::string name = out.getFullPathName().toStdString();
    const std::string label = std::string (what) + " " + name;

    const auto folder = out.getParentDirectory().getFullPathName().toStdString();

    if (sameFile (out, input))
        throw UsageError (label + " is the input file; choose another name");
    if (out.isDirectory())
        throw UsageError (label + " is a folder; give a file name");
    if (out.getFileName().getNumBytesAsUTF8() > maxNameBytes)
        throw UsageError (label + ": the name is longer than " + std::to_string (maxNameBytes) + " bytes");
    if (! out.getParentDirectory().isDirectory())
        throw UsageError (label + ": the folder " + folder + " does not exist");
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        throw UsageError (label + ": cannot write in the folder " + folder + " (" + std::strerror (errno) + ")");
    // A link counts as existing even when what it points to does not.
    std::error_code ec;
    const bool present = std::filesystem::symlink_status (fsPath (out), ec).type() != std::filesystem::file_type::not_found;
    if (present && ! force)
        throw UsageError (label + " already exists; use --force to replace it");
    // What --force replaces is a file; a device, a FIFO or a socket named as an
    // output is a mistake, and replacing it would break whatever uses it.
    const auto type = std::filesystem::status (fsPath (out), ec).type();
    if (present && type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found)
        throw UsageError (label + " is " + kindOf (type) + "; --force replaces only regular files");
}

int removeGoneTemporaries (const juce::File& folder)
{
    const int dir = ::open (pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    int removed = 0;
    for (const auto& name : temporariesIn (dir))
        removed += removeIfGone (dir, name) ? 1 : 0;
    ::close (dir);
    return removed;
}

PendingFile::PendingFile (const juce::File& target, bool forceReplace)
    : targetFile (target), force (forceReplace)
{
    // What a render killed outright (SIGKILL, the OOM killer) left here goes
    // before this one adds its own.
    removeGoneTemporaries (target.getParentDirectory());

    // Beside the target, so the final rename stays on one file system. Made and
    // locked now, before anything is written: the lock says it is in use to any
    // process that cleans the folder, whether or not it can see this one.
    for (int attempt = 0; lock < 0; ++attempt)
    {
        tempFile = target.getSiblingFile (temporaryName (target));
        unregisterPending (registration);
        registration = registerPending (tempFile);
        lock = ::open (pathOf (tempFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (lock < 0 && (errno != EEXIST || attempt == 8))
        {
            const std::string reason = std::strerror (errno);
            unregisterPending (registration);
            throw InternalError ("cannot create " + pathOf (tempFile) + ": " + reason);
        }
    }
    ::flock (lock, LOCK_EX | LOCK_NB);
}

PendingFile::~PendingFile()
{
    // Removed before the lock goes, so no other process ever finds it unlocked.
    if (! committed && lock >= 0)
        tempFile.deleteFile();
    if (lock >= 0)
        ::close (lock);
    unregisterPending (registration);
}

void PendingFile::write (const void* data, size_t size)
{
    juce::FileOutputStream stream (tempFile);
    if (! stream.openedOk())
        throw InternalError ("cannot create " + tempFile.getFullPathName().toStdString() + ": "
                             + stream.getStatus().getErrorMessage().toStdString());
    stream.setPosition (0);
    stream.truncate();
    const bool ok = stream.write (data, size);
    stream.flush();
    if (! ok || stream.getStatus().failed())
        throw InternalError ("cannot write " + targetFile.getFullPathName().toStdString()
                             + " (is the disk full?)");
}

void PendingFile::commit()
{
    const auto target = pathOf (targetFile);
    if (force)
    {
        std::error_code ec;
        std::filesystem::rename (fsPath (tempFile), fsPath (targetFile), ec);
        if (ec)
            throw InternalError ("cannot move the finished file to " + target + ": " + ec.message());
    }
    else if (const int error = moveWithoutReplacing (pathOf (tempFile), target); error == EEXIST)
        throw InternalError (target + " appeared while rendering; not replaced");
    else if (error != 0)
        throw InternalError ("cannot move the finished file to " + target + ": " + std::strerror (error));
    committed = true;
}

void installInterruptCleanup()
{
    // Room to run the handler even when the stack itself overflowed.
    static char alternateStack[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    ::sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = removePendingAndExit;
    sigfillset (&action.sa_mask);
    action.sa_flags = static_cast<int> (SA_ONSTACK | SA_RESETHAND);
    for (int sig : endingSignals)
        catchSignal (sig, action);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catchSignal (sig, action);
}

} // namespace tonvelapp
