// A reference recording matched into a pitch curve on a worker thread of its own,
// so that neither the message thread nor the audio thread waits for the analysis.
// The window asks it at every poll how far it got and takes the outcome once it is
// there. Created, asked and destroyed on the message thread: the file is opened and
// the offline runner made here, as the runner's processor keeps a timer on the
// message thread; the worker only runs them.
#pragma once

#include "engine/offline/ReferenceMatch.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace tonvelui
{

class ReferenceMatcher
{
public:
    struct Outcome
    {
        tonvel::ReferenceMatch match; // its kind is `cancelled` when `error` is set
        juce::String error;           // the file could not be opened or read: one line
    };

    // Opens `file` with `opener` and, when it opened, starts matching it at once.
    // A file that cannot be opened is the outcome straight away.
    ReferenceMatcher (const tonvel::ReferenceOpener& opener, juce::File file);

    // Cancels a match still running and waits for its worker, which stops at the
    // analysis's next piece; the file and the runner go after it, on this thread.
    ~ReferenceMatcher();

    // Asks the worker to stop; its outcome then says the analysis was cancelled.
    void cancel() noexcept { cancelled.store (true); }

    // The share of the analysis done, 0 to 1.
    double progress() const noexcept { return done.load(); }

    const juce::File& file() const noexcept { return reference; }

    // The outcome, once the worker has finished; nothing before, and nothing again.
    std::optional<Outcome> take();

private:
    void open (const tonvel::ReferenceOpener& opener);
    void run();
    juce::String unreadable (const char* why) const;

    const juce::File reference;
    std::atomic<bool> cancelled { false };
    std::atomic<double> done { 0.0 };
    std::atomic<bool> finished { false };
    bool taken = false;
    Outcome outcome; // the worker's until `finished`, then the message thread's
    // Made before the worker starts and ended after it is joined; only the worker
    // reads them in between.
    tonvel::ReferenceFile opened;
    std::unique_ptr<tonvel::OfflineRunner> runner;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (ReferenceMatcher)
};

} // namespace tonvelui
