/*
 * Makes a result appear under its final name only through a rename of a temporary file. A path is
 * resolved and checked against the input and existing files, then a PendingFile picks a hidden
 * name beside the target, write() fills it and commit() moves it into place. Temporary paths also
 * sit in a fixed table shared with the signal handler, so that an interrupt removes them as the
 * destructor would.
 */
#include "SafeOutput.h"

#include "Errors.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tonvelapp
{

namespace
{

// Temporary paths the signal handler may have to remove. Plain storage only:
// the handler can neither allocate nor lock.
constexpr int maxPending = 8;
constexpr size_t maxPathBytes = 4096;
char pendingPaths[maxPending][maxPathBytes];
volatile std::sig_atomic_t pendingUsed[maxPending];

// Returns the slot taken, or -1 when the path with its closing zero does not fit or the table is
// full. With -1 the file still works, but an interrupt leaves it behind.
int registerPending (const juce::File& f)
{
    const auto path = f.getFullPathName().toStdString();
    if (path.size() >= maxPathBytes)
        return -1;
    for (int i = 0; i < maxPending; ++i)
    {
        if (pendingUsed[i] == 0)
        {
            std::memcpy (pendingPaths[i], path.c_str(), path.size() + 1);
            // Raised after the path is copied, because the handler reads the path of each slot
            // whose flag is set.
            pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregisterPending (int slot)
{
    if (slot >= 0)
        pendingUsed[slot] = 0;
}

extern "C" void removePendingAndExit (int sig)
{
    for (int i = 0; i < maxPending; ++i)
        if (pendingUsed[i] != 0)
            ::unlink (pendingPaths[i]);
    // With the default action restored, the raised signal ends the process, and the parent sees
    // which signal it was.
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}

std::filesystem::path fsPath (const juce::File& f)
{
    return std::filesystem::path (f.getFullPathName().toStdString());
}

} // namespace

juce::File fileFromArgument (const std::string& path)
{
    // Relative paths start at the current folder, and dots are resolved by text alone: in /tmp,
    // "a/../b.wav" becomes /tmp/b.wav.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute (std::filesystem::path (path), ec);
    if (ec)
        throw UsageError ("cannot resolve the path " + path);
    return juce::File (juce::String (absolute.lexically_normal().string()));
}

// Compares the files themselves, so links to one file match. An error counts as different, as when
// neither path exists yet.
bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent (fsPath (a), fsPath (b), ec);
    return ! ec && same;
}

// Throws on the first rule broken. Only the last one yields to `force`; the input file and folders
// are refused regardless.
void checkOutputPath (const juce::File& out, const juce::File& input, bool force, const char* what)
{
    const std::string name = out.getFullPathName().toStdString();
    const std::string label = std::string (what) + " " + name;

    if (sameFile (out, input))
        throw UsageError (label + " is the input file; choose another name");
    if (out.isDirectory())
        throw UsageError (label + " is a folder; give a file name");
    if (! out.getParentDirectory().isDirectory())
        throw UsageError (label + ": the folder " + out.getParentDirectory().getFullPathName().toStdString()
                          + " does not exist");
    if (out.exists() && ! force)
        throw UsageError (label + " already exists; use --force to replace it");
}

PendingFile::PendingFile (const juce::File& target, bool forceReplace)
    : targetFile (target), force (forceReplace)
{
    // Hidden and unique beside the target, so the final rename stays on one file system.
    // The name is shortened so that the temporary name stays within file name limits.
    const auto name = "." + target.getFileName().substring (0, 100) + ".tonvel-" + juce::String (static_cast<int> (::getpid()))
                      + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp";
    tempFile = target.getSiblingFile (name);
    slot = registerPending (tempFile);
}

PendingFile::~PendingFile()
{
    // Deleted before the slot is freed, so an interrupt between the two steps still finds the
    // path.
    if (! committed)
        tempFile.deleteFile();
    unregisterPending (slot);
}

void PendingFile::write (const void* data, size_t size)
{
    juce::FileOutputStream stream (tempFile);
    if (! stream.openedOk())
        throw InternalError ("cannot create " + tempFile.getFullPathName().toStdString() + ": "
                             + stream.getStatus().getErrorMessage().toStdString());
    // The stream opens an existing file at its end, so a second write() would append without these
    // two calls.
    stream.setPosition (0);
    stream.truncate();
    const bool ok = stream.write (data, size);
    // Flushed before the status is checked, since an error may show only when buffered data
    // reaches the disk.
    stream.flush();
    if (! ok || stream.getStatus().failed())
        throw InternalError ("cannot write " + targetFile.getFullPathName().toStdString()
                             + " (is the disk full?)");
}

void PendingFile::commit()
{
    // Looked at again here because the target may have been created since the path was checked.
    if (! force && targetFile.exists())
        throw InternalError (targetFile.getFullPathName().toStdString() + " appeared while rendering; not replaced");

    std::error_code ec;
    std::filesystem::rename (fsPath (tempFile), fsPath (targetFile), ec);
    if (ec)
        throw InternalError ("cannot move the finished file to " + targetFile.getFullPathName().toStdString() + ": "
                             + ec.message());
    // Set only after the rename worked; a throw above leaves the temporary file for the destructor
    // to delete.
    committed = true;
}

void installInterruptCleanup()
{
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        std::signal (sig, removePendingAndExit);
}

} // namespace tonvelapp
