// What the audio thread and the message thread (the window, or the offline runner
// standing in for it) hand each other: analysis frames one way, learn commands one
// way and their answers back. Lock-free; the audio side never waits.
#pragma once

#include "engine/handoff/FrameQueue.h"
#include "engine/dsp/Defaults.h"
#include "engine/dsp/Engine.h"
#include "engine/dsp/Learning.h"

#include <atomic>

namespace tonvel
{

// What a learn pass gave, taken once.
struct LearnAnswer
{
    enum class Kind
    {
        none,        // no pass has ended since the last answer was taken
        learned,     // target and harmOffset hold what was learned
        nothingHeard // the pass heard no bass; nothing changed
    };

    Kind kind = Kind::none;
    float target = 0.0f;     // dB
    double harmOffset = 0.0; // dB
};

class Handoff final : public FrameSink
{
public:
    // Message thread.
    void startLearning() noexcept { command.exchange (learnStart); }
    void stopLearning() noexcept { command.exchange (learnStop); }
    LearnAnswer takeLearnAnswer() noexcept;

    // Hands every queued frame, oldest first, to onFrame; returns how many.
    template <typename OnFrame>
    int drainFrames (OnFrame&& onFrame)
    {
        int count = 0;
        Frame f;
        while (readFrame (fifo, ring, f))
        {
            ++count;
            onFrame (f);
        }
        return count;
    }

    int framesWaiting() const noexcept { return fifo.getNumReady(); }

    // Audio thread: the command given since the last call (learnNone when none),
    // the outcome of applying it, and every frame. A full queue drops the newest.
    LearnCommand takeLearnCommand() noexcept { return static_cast<LearnCommand> (command.exchange (learnNone)); }
    void answer (const LearnOutcome& outcome) noexcept;
    void publish (const Frame& frame) noexcept override { writeFrame (fifo, ring, frame); }

private:
    std::atomic<int> command { learnNone };
    std::atomic<int> result { resultNone };
    std::atomic<float> learnedTarget { static_cast<float> (defaultTargetDb) };   // dB; stored before result
    std::atomic<double> learnedOffset { defaultHarmOffsetDb };                   // dB; stored before result

    juce::AbstractFifo fifo { frameCapacity };
    FrameRing ring {};
};

inline void Handoff::answer (const LearnOutcome& outcome) noexcept
{
    if (outcome.result == resultLearned)
    {
        learnedTarget.store (outcome.learnedTarget);
        learnedOffset.store (outcome.harmOffset);
    }
    if (outcome.result != resultNone)
        result.exchange (outcome.result);
}

inline LearnAnswer Handoff::takeLearnAnswer() noexcept
{
    LearnAnswer a;
    switch (result.exchange (resultNone))
    {
        case resultLearned:
            a.kind = LearnAnswer::Kind::learned;
            a.target = learnedTarget.load();
            a.harmOffset = learnedOffset.load();
            break;
        case resultNothingHeard:
            a.kind = LearnAnswer::Kind::nothingHeard;
            break;
        default:
            break;
    }
    return a;
}

} // namespace tonvel
