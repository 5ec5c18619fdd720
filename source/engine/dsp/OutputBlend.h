#pragma once

// What the output plays: the processed signal, the delta (processed minus the delayed
// input, so only what the bells change is heard) or Listen Before's delayed input.
// Moves between them with a linear crossfade counted in samples along the stream, so
// how a host cuts blocks cannot move it. While Delta is off and faded out, Listen
// Before switches at once, as it always has, and the output path takes its plain loop.

#include "engine/dsp/Core.h"

namespace tonvel
{

// Crossfade length: short enough to follow a click of the button at once, long
// enough that the step between the signals is not heard as a click.
constexpr double blendSeconds = 0.005;

// True when the block can run without the blend: the output is the processed signal
// or the delayed input, chosen by Listen Before alone.
inline bool blendIsIdle (const Core& core) noexcept { return ! core.delta && core.deltaFade == 0; }

// True when the whole block plays the delta: faded in fully, and Listen Before off and
// faded out, so every sample is the processed one minus the delayed input, exactly as
// the blend would give it.
inline bool deltaIsSteady (const Core& core) noexcept
{
    return core.delta && core.deltaFade == core.fadeLength && ! core.listenBefore && core.beforeFade == 0;
}

// A stream starts where the switches stand: no crossfade from an output it never
// played. (Behind the look-ahead's delay this was silence anyway; in Live it is not.)
inline void settleBlendAtStart (Core& core) noexcept
{
    core.deltaFade = core.delta ? core.fadeLength : 0;
    core.beforeFade = core.listenBefore ? core.fadeLength : 0;
}

// After a block run without the blend: Listen Before took effect at once.
inline void settleBlend (Core& core) noexcept { core.beforeFade = core.listenBefore ? core.fadeLength : 0; }

// The blend of one block, on local copies; stored back once at its end. Audio thread.
class OutputBlend
{
public:
    explicit OutputBlend (const Core& core) noexcept
        : length (core.fadeLength), delta (core.deltaFade), before (core.beforeFade),
          toDelta (core.delta ? core.fadeLength : 0), toBefore (core.listenBefore ? core.fadeLength : 0)
    {
    }

    // Once per sample, before mix.
    void step() noexcept
    {
        if (toDelta == 0 && delta == 0)
        {
            before = toBefore;
            return;
        }
        delta += delta < toDelta ? 1 : delta > toDelta ? -1 : 0;
        before += before < toBefore ? 1 : before > toBefore ? -1 : 0;
    }

    // One channel's output from its processed sample and its delayed input. The ends
    // are exact: the processed float, the input, and their float difference, so the
    // delta equals a normal render minus a Listen Before render to the last bit.
    float mix (double processed, float dry) const noexcept
    {
        const auto wet = static_cast<float> (processed);
        if (before == length)
            return dry; // Listen Before wins over the delta
        if (before == 0 && delta == 0)
            return wet;
        if (before == 0 && delta == length)
            return wet - dry;
        const double b = static_cast<double> (before) / length;
        const double d = static_cast<double> (delta) / length;
        return static_cast<float> (b * dry + (1.0 - b) * (wet - d * dry));
    }

    void store (Core& core) const noexcept
    {
        core.deltaFade = delta;
        core.beforeFade = before;
    }

private:
    const int length;
    int delta, before;      // samples of the fade towards each, 0..length
    const int toDelta, toBefore;
};

} // namespace tonvel
