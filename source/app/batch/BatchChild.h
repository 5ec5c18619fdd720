// The processes of a batch: each render started with its output on a pipe, its
// way of ending told apart (a status or a signal), and the whole group stopped
// together when the batch is interrupted.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace tonvelapp
{

class BatchChild
{
public:
    BatchChild() = default;
    ~BatchChild();
    BatchChild (const BatchChild&) = delete;
    BatchChild& operator= (const BatchChild&) = delete;

    // Starts the program with both its output streams on one pipe. False when it
    // cannot be started or the batch is being interrupted.
    bool start (const juce::StringArray& args);

    // Up to `size` bytes of its output; 0 once it has closed it.
    int read (char* buffer, int size);

    // Waits for it to end: "" when it exited with status 0, else how it ended
    // ("ended with status 2", "was killed by signal 9 (Killed)").
    std::string wait();

    pid_t pid() const noexcept { return child; }

private:
    pid_t child = -1;
    int pipeIn = -1;
    int slot = -1;
};

// Prepares the parent for `jobs` children at once: SIGINT, SIGTERM, SIGHUP and
// the other signals that would end it quietly (SIGPIPE among them) are passed on
// to the running children instead, and no child starts after one arrived. The
// children are told to stop if the parent ever goes away.
void prepareBatchSignals (int jobs);

// The signal that interrupted the batch, or 0.
int batchInterruption();

// Ends the process by the signal that interrupted the batch, once everything is
// cleaned up, as that signal would have.
[[noreturn]] void endByInterruption();

// In a render started by a batch: ends it (removing its temporary files) when
// the batch's process is gone, so no orphan goes on writing.
void stopWithBatchParent();

} // namespace tonvelapp
