#pragma once

// The per-sample output path of the engine, shared by the live processing and the
// replay of recorded controls. Its control source is a template parameter, so each
// use compiles to one loop with nothing decided per sample.

#include "engine/dsp/Bells.h"
#include "engine/dsp/Core.h"
#include "engine/dsp/OutputBlend.h"
#include "engine/dsp/Pairs.h"

#include <algorithm>
#include <cmath>

namespace tonvel::loop
{

constexpr double smoothingSeconds = 0.012;
constexpr int redesignInterval = 16; // samples between bell redesigns

// Restarts the integrators of a bell pair (one channel) that hold a non-finite value.
inline void clearBroken (double* state) noexcept
{
    if (! (std::isfinite (state[0]) && std::isfinite (state[1])))
        state[0] = state[1] = 0.0;
    if (! (std::isfinite (state[2]) && std::isfinite (state[3])))
        state[2] = state[3] = 0.0;
}

inline double bellPair (Core& core, double* state, double x) noexcept
{
    double y = processBell (core.fundBell, state[0], state[1], x);
    y = processBell (core.harmBell, state[2], state[3], y);

    // A non-finite sample would otherwise stay in the integrators forever. It
    // cannot reach them without making the output non-finite too, so the output
    // alone is checked on the way.
    if (! std::isfinite (y))
        clearBroken (state);
    return y;
}

// Left and right share the bells' coefficients; one lane each in the stereo path.
struct StereoBells
{
    using V = pairs::V;
    static V add (V a, V b) noexcept { return pairs::add (a, b); }
    static V sub (V a, V b) noexcept { return pairs::sub (a, b); }
    static V mul (V a, V b) noexcept { return pairs::mul (a, b); }
    static V both (double v) noexcept { return pairs::both (v); }
    static V pair (double l, double r) noexcept { return pairs::pair (l, r); }
    static double left (V v) noexcept { return pairs::first (v); }
    static double right (V v) noexcept { return pairs::second (v); }
    static bool finite (V v) noexcept { return pairs::finite (v); }

    struct Coeffs
    {
        V c1, c2, c3, c4;
    };

    static Coeffs load (const BellCoeffs& c) noexcept { return { both (c[1]), both (c[2]), both (c[3]), both (c[4]) }; }

    // processBell, operation for operation, on both channels.
    static V process (const Coeffs& c, V& ic1eq, V& ic2eq, V u) noexcept
    {
        const V two = both (2.0);
        const V d = sub (u, ic2eq);
        const V band = add (mul (c.c1, ic1eq), mul (c.c2, d));
        const V low = add (add (ic2eq, mul (c.c2, ic1eq)), mul (c.c3, d));
        ic1eq = sub (mul (two, band), ic1eq);
        ic2eq = sub (mul (two, low), ic2eq);
        return add (u, mul (c.c4, band));
    }

    explicit StereoBells (const Core& core) noexcept
    {
        const auto& s = core.bellState;
        f1 = pair (s[0], s[4]);
        f2 = pair (s[1], s[5]);
        h1 = pair (s[2], s[6]);
        h2 = pair (s[3], s[7]);
        reload (core);
    }

    void reload (const Core& core) noexcept
    {
        fund = load (core.fundBell);
        harm = load (core.harmBell);
    }

    void store (Core& core) const noexcept
    {
        auto& s = core.bellState;
        s = { left (f1), left (f2), left (h1), left (h2), right (f1), right (f2), right (h1), right (h2) };
    }

    V run (Core& core, V x) noexcept
    {
        const V y = process (harm, h1, h2, process (fund, f1, f2, x));
        if (! finite (y))
        {
            // As bellPair does, per channel: integrators that took a broken sample start again.
            store (core);
            clearBroken (&core.bellState[0]);
            clearBroken (&core.bellState[4]);
            *this = StereoBells (core);
        }
        return y;
    }

    Coeffs fund {}, harm {};
    V f1 {}, f2 {}, h1 {}, h2 {};
};

// What a block's output is: chosen by Listen Before alone; the delta, with no
// crossfade under way; or the blend of the processed signal, the delta and the
// delayed input while a crossfade runs.
enum class Output
{
    chosen,
    delta,
    blending
};

// One block of runSamples, its output as `output` says; `undelayed` (Live) plays the
// input as it comes instead of the delay line's end.
template <bool stereo, Output output, bool undelayed, typename Controls>
inline void runBlock (Core& core, float* left, float* right, int numSamples, Controls& controls) noexcept
{
    const double alpha = 1.0 - std::exp (-1.0 / (smoothingSeconds * core.sampleRate));
    const int ringSize = core.latency + 1;
    float* lineL = core.delayLine[0].data();
    float* lineR = core.delayLine[1].data();
    int delayPos = core.delayPos;

    // Every recursion of the loop runs on local copies, so that its state stays in
    // registers instead of going through memory on every sample; the core gets
    // them back wherever a call reads them, and at the end.
    double smoothFund = core.smoothFund, smoothHarm = core.smoothHarm, smoothFreq = core.smoothFreq;
    StereoBells bells (core);
    double mono[4] = { core.bellState[0], core.bellState[1], core.bellState[2], core.bellState[3] };

    OutputBlend blend (core);

    int untilRedesign = core.untilRedesign;
    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = stereo ? right[i] : 0.0f;
        controls.atSample (core, i, inL, inR);

        smoothFund += alpha * (core.current.fundDb - smoothFund);
        smoothHarm += alpha * (core.current.harmDb - smoothHarm);
        smoothFreq += alpha * (core.current.freq - smoothFreq);

        if (--untilRedesign < 0)
        {
            core.smoothFund = smoothFund;
            core.smoothHarm = smoothHarm;
            core.smoothFreq = smoothFreq;
            designBells (core);
            if (stereo)
                bells.reload (core);
            untilRedesign = redesignInterval - 1;
        }

        const int readPos = delayPos + 1 == ringSize ? 0 : delayPos + 1;
        lineL[delayPos] = inL;
        const float xL = undelayed ? inL : lineL[readPos];
        if constexpr (output == Output::blending)
            blend.step();
        if (stereo)
        {
            lineR[delayPos] = inR;
            const float xR = undelayed ? inR : lineR[readPos];
            const auto y = bells.run (core, StereoBells::pair (xL, xR));
            if constexpr (output == Output::blending)
            {
                left[i] = blend.mix (StereoBells::left (y), xL);
                right[i] = blend.mix (StereoBells::right (y), xR);
            }
            else if constexpr (output == Output::delta)
            {
                left[i] = static_cast<float> (StereoBells::left (y)) - xL;
                right[i] = static_cast<float> (StereoBells::right (y)) - xR;
            }
            else
            {
                left[i] = core.listenBefore ? xL : static_cast<float> (StereoBells::left (y));
                right[i] = core.listenBefore ? xR : static_cast<float> (StereoBells::right (y));
            }
        }
        else
        {
            const double y = bellPair (core, mono, xL);
            if constexpr (output == Output::blending)
                left[i] = blend.mix (y, xL);
            else if constexpr (output == Output::delta)
                left[i] = static_cast<float> (y) - xL;
            else
                left[i] = core.listenBefore ? xL : static_cast<float> (y);
        }
        delayPos = readPos;
    }

    controls.end (core);
    core.untilRedesign = untilRedesign;
    core.delayPos = delayPos;
    core.samplesRun += numSamples;
    core.smoothFund = smoothFund;
    core.smoothHarm = smoothHarm;
    core.smoothFreq = smoothFreq;
    if (stereo)
        bells.store (core);
    else
        std::copy (mono, mono + 4, core.bellState.begin());
    if constexpr (output == Output::chosen)
        settleBlend (core);
    else
        blend.store (core);
}

// One block, in place. `controls` decides what core.current is at each sample:
//   controls.atSample (core, i, inL, inR)  before sample i's smoothing step;
//   controls.end (core)                    once, after the block.
// Redesigns and the output's crossfade are counted along the stream, so any
// partition of the same samples into blocks gives the same output, whichever source
// drives the controls. With Delta off and faded out, the loop is the one it was
// before the delta existed: nothing of the blend runs per sample.
template <bool stereo, bool undelayed, typename Controls>
inline void runSamplesWithDelay (Core& core, float* left, float* right, int numSamples, Controls& controls) noexcept
{
    if (blendIsIdle (core))
        runBlock<stereo, Output::chosen, undelayed> (core, left, right, numSamples, controls);
    else if (deltaIsSteady (core))
        runBlock<stereo, Output::delta, undelayed> (core, left, right, numSamples, controls);
    else
        runBlock<stereo, Output::blending, undelayed> (core, left, right, numSamples, controls);
}

template <bool stereo, typename Controls>
inline void runSamples (Core& core, float* left, float* right, int numSamples, Controls& controls) noexcept
{
    if (core.live)
        runSamplesWithDelay<stereo, true> (core, left, right, numSamples, controls);
    else
        runSamplesWithDelay<stereo, false> (core, left, right, numSamples, controls);
}

} // namespace tonvel::loop
