#include "engine/dsp/Engine.h"

#include "engine/dsp/Bells.h"
#include "engine/dsp/ControlEvents.h"
#include "engine/dsp/FrontEnd.h"
#include "engine/dsp/NoteMeter.h"
#include "engine/dsp/OutputBlend.h"
#include "engine/dsp/PitchTracker.h"
#include "engine/dsp/SampleLoop.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tonvel
{

namespace
{
constexpr double latencySeconds = 0.08;
constexpr double controlDelaySeconds = 0.03;

// The analysis reads a broken (non-finite) input sample as silence, channel by channel.
inline double analysed (float x) noexcept
{
    return std::isfinite (x) ? static_cast<double> (x) : 0.0;
}

// Weights of the two channels in the analysis mix. A mono source on a stereo input
// (the other channel never fed, as some hosts do on a mono track) is heard at its
// true level; a stereo bass as (L + R) / 2, even where one of its channels falls
// silent for a while. A channel counts as fed from its first non-zero sample since
// prepare, wherever the block boundaries fall.
struct AnalysisWeights
{
    double left = 0.5;
    double right = 0.5;
};

inline AnalysisWeights analysisWeights (const Core& core) noexcept
{
    const auto& heard = core.channelHeard;
    if (heard[0] != heard[1])
        return heard[0] ? AnalysisWeights { 1.0, 0.0 } : AnalysisWeights { 0.0, 1.0 };
    return {};
}

inline int firstSignal (const float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (x[i] != 0.0f)
            return i;
    return numSamples;
}

// Marks the channels fed at the first sample and returns how many samples from there
// keep the weights now in force: up to the first sample of a channel not heard yet.
inline int samplesWithSameWeights (Core& core, const float* left, const float* right, int numSamples) noexcept
{
    int run = numSamples;
    const float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        if (core.channelHeard[static_cast<std::size_t> (c)])
            continue;
        const int first = firstSignal (channels[c], run);
        if (first == 0)
            core.channelHeard[static_cast<std::size_t> (c)] = true;
        else
            run = first;
    }
    return run;
}
} // namespace

int latencyFor (double fs) noexcept
{
    return static_cast<int> (std::lround (latencySeconds * fs));
}

void prepareOutput (Core& core, double fs)
{
    core.sampleRate = fs;
    core.latency = latencyFor (fs);

    for (auto& line : core.delayLine)
        line.assign (static_cast<std::size_t> (core.latency + 1), 0.0f);
    core.delayPos = 0;
    core.fadeLength = std::max (1, static_cast<int> (std::lround (blendSeconds * fs)));
    core.deltaFade = 0;
    core.beforeFade = 0;
    core.samplesRun = 0;
    core.untilRedesign = 0;

    core.smoothFund = 0.0;
    core.smoothHarm = 0.0;
    core.smoothFreq = restingFreqHz;
    core.current = Core::Ctrl {};

    core.bellState.fill (0.0);
    forgetBellDesign (core);
    restBells (core, fs);
}

void prepareEngine (Core& core, double fs)
{
    prepareOutput (core, fs);

    prepareFrontEnd (core, fs);
    prepareTracker (core);
    prepareMeter (core);

    const int controlDelay = static_cast<int> (controlDelaySeconds * core.analysisRate / core.hop) + 1;
    core.ctrl.assign (static_cast<std::size_t> (controlDelay), Core::Ctrl {});
    core.ctrlPos = 0;
    core.channelHeard = {};
}

void alignToTimeline (Core& core, long long position) noexcept
{
    const auto phase = [position] (long long period) {
        const long long r = position % period;
        return r < 0 ? r + period : r;
    };
    const long long intoHop = phase (static_cast<long long> (core.decimation) * core.hop);
    core.decimCount = static_cast<int> (intoHop % core.decimation);
    core.hopCount = static_cast<int> (intoHop / core.decimation);
    const auto intoRedesign = static_cast<int> (phase (loop::redesignInterval));
    core.untilRedesign = (loop::redesignInterval - intoRedesign) % loop::redesignInterval;
}

void pushControl (Core& core, const Core::Ctrl& record) noexcept
{
    const int n = static_cast<int> (core.ctrl.size());
    core.ctrl[static_cast<std::size_t> (core.ctrlPos)] = record;
    core.ctrlPos = (core.ctrlPos + 1) % n;
    // The ring keeps running in Live, so the look-ahead finds its history when it returns.
    core.current = core.live ? record : core.ctrl[static_cast<std::size_t> (core.ctrlPos)];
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

namespace
{
// The live control source: the analysis of the input itself, one hop at a time.
template <bool stereo>
class LiveControls
{
public:
    LiveControls (Core& core, FrameSink& frameSink, AnalysisWeights w) noexcept
        : lowpass1 (core.lowpass1), lowpass2 (core.lowpass2), peak (core.peak), weights (w), sink (frameSink),
          log (core.controlLog), blockStart (core.samplesRun)
    {
    }

    void atSample (Core& core, int i, float inL, float inR) noexcept
    {
        // With equal weights this is (L + R) / 2 to the last bit: halving a double is exact.
        double m = stereo ? weights.left * static_cast<double> (inL) + weights.right * static_cast<double> (inR)
                          : static_cast<double> (inL);
        // Finite floats give a finite mix: only a broken sample takes this path.
        if (! std::isfinite (m))
            m = stereo ? weights.left * analysed (inL) + weights.right * analysed (inR) : 0.0;

        peak = std::max (peak, std::abs (static_cast<float> (m)));
        if (pushFiltered (core, detail::biquad (lowpass2, detail::biquad (lowpass1, m))))
        {
            core.peak = peak;
            runHop (core, sink);
            peak = core.peak;
            if (log != nullptr)
                log->add ({ blockStart + i, core.current });
        }
    }

    void end (Core& core) const noexcept
    {
        core.lowpass1 = lowpass1;
        core.lowpass2 = lowpass2;
        core.peak = peak;
    }

private:
    // Local copies of the analysis recursions, as the loop keeps its own.
    std::array<double, 7> lowpass1, lowpass2;
    float peak;
    const AnalysisWeights weights;
    FrameSink& sink;
    ControlLog* const log;
    const long long blockStart;
};
} // namespace

namespace
{
// Runs part (left, right, n, weights) over a stereo block: until both channels have been
// heard, in parts whose analysis weights hold.
template <typename Part>
void inPartsOfEqualWeights (Core& core, float* const* channels, int numSamples, Part&& part) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        float* left = channels[0] + done;
        float* right = channels[1] + done;
        const int remaining = numSamples - done;
        const int n = core.channelHeard[0] && core.channelHeard[1]
                          ? remaining
                          : samplesWithSameWeights (core, left, right, remaining);
        part (left, right, n, analysisWeights (core));
        done += n;
    }
}
} // namespace

void processSamples (Core& core, float* const* channels, int numChannels, int numSamples,
                     FrameSink& sink) noexcept
{
    if (numChannels < 1)
        return;
    if (numChannels == 1)
    {
        LiveControls<false> live (core, sink, {});
        loop::runSamples<false> (core, channels[0], nullptr, numSamples, live);
        return;
    }
    inPartsOfEqualWeights (core, channels, numSamples, [&] (float* left, float* right, int n, AnalysisWeights w) {
        LiveControls<true> live (core, sink, w);
        loop::runSamples<true> (core, left, right, n, live);
    });
}

namespace
{
// The live analysis and controls of one part, without the output path.
template <bool stereo>
void analysePart (Core& core, FrameSink& sink, const float* left, const float* right, int n,
                  AnalysisWeights w) noexcept
{
    LiveControls<stereo> live (core, sink, w);
    for (int i = 0; i < n; ++i)
    {
        if constexpr (stereo)
            live.atSample (core, i, left[i], right[i]);
        else
            live.atSample (core, i, left[i], 0.0f);
    }
    live.end (core);
    core.samplesRun += n;
}
} // namespace

void analyseSamples (Core& core, float* const* channels, int numChannels, int numSamples, FrameSink& sink) noexcept
{
    if (numChannels < 1)
        return;
    if (numChannels == 1)
    {
        analysePart<false> (core, sink, channels[0], nullptr, numSamples, {});
        return;
    }
    inPartsOfEqualWeights (core, channels, numSamples, [&] (float* left, float* right, int n, AnalysisWeights w) {
        analysePart<true> (core, sink, left, right, n, w);
    });
}

} // namespace tonvel
