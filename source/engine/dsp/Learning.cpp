/*
 * Runs a learn pass: start clears the sums that Core::commit then fills per note, and stop
 * averages them into a target level and a harmonic offset.
 */
#include "engine/dsp/Learning.h"

namespace tonvel
{

LearnOutcome applyLearnCommand (Core& core, int command) noexcept
{
    LearnOutcome outcome;

    if (command == learnStart)
    {
        core.learning = true;
        core.learnSums.fill (0.0);
        core.learnCounts.fill (0);
    }
    else if (command == learnStop)
    {
        core.learning = false;

        double sumFund = 0.0, sumOffset = 0.0;
        int notes = 0;
        for (size_t n = 0; n < 128; ++n)
        {
            const int count = core.learnCounts[n];
            if (count < 1)
                continue;
            // Averaging within a note first keeps repeats from weighing more: two hits at -20 dB
            // and one of another note at -30 dB give -25.
            sumFund += core.learnSums[n] / count;
            sumOffset += (core.learnSums[128 + n] - core.learnSums[n]) / count;
            ++notes;
        }

        if (notes >= 1)
        {
            core.harmOffset = sumOffset / notes;
            outcome.result = resultLearned;
            outcome.learnedTarget = static_cast<float> (sumFund / notes);
            outcome.harmOffset = core.harmOffset;
        }
        else
        {
            // The core's harmonic offset stays as it was.
            outcome.result = resultNothingHeard;
        }
    }

    return outcome;
}

} // namespace tonvel
