#pragma once

#include "engine/dsp/Core.h"

namespace tonvel
{

enum LearnCommand
{
    learnNone = 0,
    learnStart = 1,
    learnStop = 2
};

enum LearnResult
{
    resultNone = 0,
    resultLearned = 1,
    resultNothingHeard = 2
};

struct LearnOutcome
{
    int result = resultNone;
    float learnedTarget = static_cast<float> (defaultTargetDb); // dB, valid when result is resultLearned
    double harmOffset = defaultHarmOffsetDb; // dB, valid when result is resultLearned
};

// Applies a learn command taken at the start of a block. On a stop, every note
// number heard during the pass weighs the same. Audio thread; never allocates.
LearnOutcome applyLearnCommand (Core& core, int command) noexcept;

} // namespace tonvel
