/*
 * Drives the shared sample loop from a list of recorded control events. Each call reads its list
 * from the start, while core.current stays in the core, so the last control applied holds across
 * blocks until another event replaces it.
 */
#include "engine/dsp/Replay.h"

#include "engine/dsp/SampleLoop.h"

namespace tonvel
{

namespace
{
// The recorded control source: each event takes effect at its sample.
class ReplayControls
{
public:
    ReplayControls (const Core& core, const ControlEvent* events, int count) noexcept
        : next (events), last (events + count), blockStart (core.samplesRun)
    {
    }

    void atSample (Core& core, int i, float, float) noexcept
    {
        // Events due at the same sample are all consumed here, and the last one wins.
        while (next != last && next->sample <= blockStart + i)
            core.current = (next++)->ctrl;
    }

    void end (Core&) const noexcept {}

private:
    const ControlEvent* next;
    const ControlEvent* const last;
    // Copied up front because the loop advances samplesRun only after the block.
    const long long blockStart;
};
} // namespace

void playControls (Core& out, const ControlEvent* events, int count, float* const* channels, int numChannels,
                   int numSamples) noexcept
{
    if (numChannels < 1)
        return;
    ReplayControls replay (out, events, count < 0 ? 0 : count);
    if (numChannels >= 2)
        loop::runSamples<true> (out, channels[0], channels[1], numSamples, replay);
    else
        loop::runSamples<false> (out, channels[0], nullptr, numSamples, replay);
}

} // namespace tonvel
