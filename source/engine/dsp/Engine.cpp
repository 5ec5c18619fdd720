#include "Engine.h"

#include "Bells.h"
#include "FrontEnd.h"
#include "NoteMeter.h"
#include "PitchTracker.h"

#include <cmath>

namespace tonvel
{

namespace
{
constexpr double latencySeconds = 0.08;
constexpr double controlDelaySeconds = 0.03;
constexpr double smoothingSeconds = 0.012;
constexpr int redesignInterval = 16; // samples between bell redesigns

// The analysis reads a broken (non-finite) input sample as silence, channel by channel.
inline double analysed (float x) noexcept
{
    return std::isfinite (x) ? static_cast<double> (x) : 0.0;
}

// Weights of the two channels in the analysis mix of one block. A mono source on a
// stereo input (the other channel digital silence for the whole block, as some hosts
// feed a mono track) is heard at its true level; anything else as (L + R) / 2.
struct AnalysisWeights
{
    double left = 0.5;
    double right = 0.5;
};

inline bool digitalSilence (const float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

inline AnalysisWeights analysisWeights (const float* left, const float* right, int numSamples) noexcept
{
    const bool leftSilent = digitalSilence (left, numSamples);
    const bool rightSilent = digitalSilence (right, numSamples);
    if (leftSilent != rightSilent)
        return leftSilent ? AnalysisWeights { 0.0, 1.0 } : AnalysisWeights { 1.0, 0.0 };
    return {};
}

inline double bellPair (Core& core, double* state, double x) noexcept
{
    double y = processBell (core.fundBell, state[0], state[1], x);
    y = processBell (core.harmBell, state[2], state[3], y);

    // A non-finite sample would otherwise stay in the integrators forever.
    if (! (std::isfinite (state[0]) && std::isfinite (state[1])))
        state[0] = state[1] = 0.0;
    if (! (std::isfinite (state[2]) && std::isfinite (state[3])))
        state[2] = state[3] = 0.0;
    return y;
}
} // namespace

int latencyFor (double fs) noexcept
{
    return static_cast<int> (std::lround (latencySeconds * fs));
}

void prepareEngine (Core& core, double fs)
{
    core.sampleRate = fs;
    core.latency = latencyFor (fs);

    prepareFrontEnd (core, fs);
    prepareTracker (core);

    const int controlDelay = static_cast<int> (controlDelaySeconds * core.analysisRate / core.hop) + 1;
    for (auto& line : core.delayLine)
        line.assign (static_cast<std::size_t> (core.latency + 1), 0.0f);
    core.ctrl.assign (static_cast<std::size_t> (controlDelay), Core::Ctrl {});

    core.delayPos = 0;
    core.ctrlPos = 0;

    core.smoothFund = 0.0;
    core.smoothHarm = 0.0;
    core.smoothFreq = 60.0;
    core.current = Core::Ctrl {};

    core.bellState.fill (0.0);
    core.fundBell = designBell (60.0, 2.2, 1.0, fs);
    core.harmBell = designBell (162.0, 0.8, 1.0, fs);
}

void pushControl (Core& core, const Core::Ctrl& record) noexcept
{
    const int n = static_cast<int> (core.ctrl.size());
    core.ctrl[static_cast<std::size_t> (core.ctrlPos)] = record;
    core.ctrlPos = (core.ctrlPos + 1) % n;
    core.current = core.ctrl[static_cast<std::size_t> (core.ctrlPos)];
}

void runHop (Core& core, FrameSink& sink) noexcept
{
    const HopLevels levels = takeHopLevels (core);
    const Pitch pitch = estimatePitch (core, levels.l10, levels.l30);
    trackNote (core, pitch, levels.l10);

    Frame frame;
    frame.peak = levels.peak;
    pushControl (core, measureHop (core, pitch, frame));
    sink.publish (frame);
}

void processSamples (Core& core, float* const* channels, int numChannels, int numSamples,
                     FrameSink& sink) noexcept
{
    if (numChannels < 1)
        return;

    float* left = channels[0];
    float* right = numChannels >= 2 ? channels[1] : nullptr;

    const double alpha = 1.0 - std::exp (-1.0 / (smoothingSeconds * core.sampleRate));
    const int ringSize = core.latency + 1;
    float* lineL = core.delayLine[0].data();
    float* lineR = core.delayLine[1].data();
    const AnalysisWeights weights = right != nullptr ? analysisWeights (left, right, numSamples) : AnalysisWeights {};

    for (int i = 0; i < numSamples; ++i)
    {
        const double m = right != nullptr ? weights.left * analysed (left[i]) + weights.right * analysed (right[i])
                                          : analysed (left[i]);

        if (feedFrontEnd (core, m))
            runHop (core, sink);

        core.smoothFund += alpha * (core.current.fundDb - core.smoothFund);
        core.smoothHarm += alpha * (core.current.harmDb - core.smoothHarm);
        core.smoothFreq += alpha * (core.current.freq - core.smoothFreq);

        if (i % redesignInterval == 0)
            designBells (core);

        const int readPos = core.delayPos + 1 == ringSize ? 0 : core.delayPos + 1;

        lineL[core.delayPos] = left[i];
        const float xL = lineL[readPos];
        const double yL = bellPair (core, &core.bellState[0], xL);
        left[i] = core.listenBefore ? xL : static_cast<float> (yL);

        if (right != nullptr)
        {
            lineR[core.delayPos] = right[i];
            const float xR = lineR[readPos];
            const double yR = bellPair (core, &core.bellState[4], xR);
            right[i] = core.listenBefore ? xR : static_cast<float> (yR);
        }

        core.delayPos = readPos;
    }
}

} // namespace tonvel
