#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tonvelapp
{

// The command line's paths as absolute files, relative to the working directory.
// A name that is not UTF-8 (an older tool's "caf\xe9.wav") keeps its bytes.
juce::File fileFromArgument (const std::string& path);

// Text for the terminal, one line: bytes that are not UTF-8 (from an older
// tool's name) and control characters (a newline or an escape sequence in a
// name) as \xHH. Messages and names go through it.
std::string escapedLine (const std::string& bytes);

// The same for text of several lines, whose own newlines stay: names in it must
// already have been escaped as lines.
std::string escapedText (const std::string& bytes);

// A file's full path, or its name, as escapedLine shows it.
juce::String shownPath (const juce::File& file);
juce::String shownName (const juce::File& file);

// True when both name the same existing file, also through links or another
// spelling of the path.
bool sameFile (const juce::File& a, const juce::File& b);

// Checks an output path before any work is done: a file (not a folder) with a
// name the file system takes, in an existing folder the command may write in,
// not the input, and nothing there (not even a dangling link) unless `force`.
// Throws UsageError.
void checkOutputPath (const juce::File& out, const juce::File& input, bool force, const char* what);

struct PendingNode;

// A file written beside its destination and moved into place only once it is
// complete, so a failure or an interrupt never leaves a truncated file and never
// touches an existing one. The temporary file is removed if it is never committed,
// also when the process is interrupted by a signal; one left by a process killed
// outright is removed by the next PendingFile in its folder.
class PendingFile
{
public:
    PendingFile (const juce::File& target, bool force);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& temp() const noexcept { return tempFile; }
    const juce::File& target() const noexcept { return targetFile; }

    // Writes the whole content to the temporary file. Throws InternalError.
    void write (const void* data, size_t size);

    // Moves the finished temporary file onto the target. Without `force`, in one
    // step that refuses anything found there, even a link or a file that appeared
    // after the checks. Throws InternalError.
    void commit();

private:
    juce::File targetFile, tempFile;
    bool force;
    PendingNode* registration = nullptr;
    int lock = -1; // the temporary, open and locked while this process may write it
    bool committed = false;
};

// Removes from `folder` the hidden temporaries of PendingFiles whose processes are
// gone (killed outright, by SIGKILL or the out-of-memory killer): named as they
// are named, ours, regular files, their process gone and their lock free. Never
// one a live process may still be writing. Returns how many it removed.
int removeGoneTemporaries (const juce::File& folder);

// Removes pending temporary files when any signal arrives that would end the
// process, then lets it end the process as it would have. Signals the process
// was started with ignored stay ignored.
void installInterruptCleanup();

} // namespace tonvelapp
