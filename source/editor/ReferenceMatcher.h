// A reference recording matched into a pitch curve on a worker thread of its own,
// so that neither the message thread nor the audio thread waits for the file or the
// analysis. The window asks it at every poll how far it got and takes the outcome
// once it is there. Created, asked and destroyed on the message thread.
#pragma once

#include "engine/offline/ReferenceMatch.h"

#include <juce_core/juce_core.h>

#include <atomic>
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

    // Starts matching `file`, opened with `opener`, at once.
    ReferenceMatcher (tonvel::ReferenceOpener opener, juce::File file);

    // Cancels a match still running and waits for its worker, which stops at the
    // analysis's next piece.
    ~ReferenceMatcher();

    // Asks the worker to stop; its outcome then says the analysis was cancelled.
    void cancel() noexcept { cancelled.store (true); }

    // The share of the analysis done, 0 to 1.
    double progress() const noexcept { return done.load(); }

    const juce::File& file() const noexcept { return reference; }

    // The outcome, once the worker has finished; nothing before, and nothing again.
    std::optional<Outcome> take();

private:
    void run (const tonvel::ReferenceOpener& opener);

    const juce::File reference;
    std::atomic<bool> cancelled { false };
    std::atomic<double> done { 0.0 };
    std::atomic<bool> finished { false };
    bool taken = false;
    Outcome outcome; // the worker's until `finished`, then the message thread's
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (ReferenceMatcher)
};

} // namespace tonvelui
