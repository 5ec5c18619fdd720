#pragma once

#include "engine/dsp/Defaults.h"
#include "engine/dsp/Difference.h"
#include "engine/dsp/Frame.h"
#include "engine/dsp/PitchCurve.h"

#include <array>
#include <cstddef>
#include <vector>

namespace tonvel
{

struct ControlLog;

// The whole engine state of one processor. Owned by the audio thread and by
// prepare(); nothing here is read from another thread.
struct Core
{
    // Control record handed once per hop from the measurement to the output path.
    struct Ctrl
    {
        double fundDb = 0.0; // gain at the fundamental, dB
        double harmDb = 0.0; // gain in the harmonic band, dB
        double freq = restingFreqHz; // note frequency the bells follow, Hz
    };

    // Parameter snapshot, written once per block.
    float target = static_cast<float> (defaultTargetDb); // dB
    bool autoTarget = true;
    float fund = 0.8f;      // 0..1
    float harm = 0.5f;      // 0..1
    float groove = 0.65f;   // 0..1
    float maxCorr = 6.0f;   // dB
    bool listenBefore = false;
    // Delta listening: the processed signal minus the delayed input. Not a host
    // parameter; the processor writes it with the snapshot. Listen Before wins.
    bool delta = false;
    // Added to the target of each note number (dB); not a host parameter either, and
    // taken only when the window or a restore changes it.
    PitchCurve pitchOffsets {};
    // Live: no look-ahead, for a player monitoring through the plug-in. The output is
    // not delayed, each hop's control applies at once, and a note is corrected from what
    // its pitch's history says as soon as the pitch is known. Not a host parameter.
    bool live = false;

    double sampleRate = 48000.0;  // host rate, Hz
    double analysisRate = 6000.0; // decimated rate, Hz

    int latency = 3840;  // host samples
    int decimation = 8;
    int hop = 30;        // decimated samples (5 ms)
    int window = 240;    // pitch integration window, decimated samples
    int maxLag = 216;
    int minLag = 16;

    // Anti-alias biquads: b0, b1, b2, a1, a2, s1, s2.
    std::array<double, 7> lowpass1 { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    std::array<double, 7> lowpass2 { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };

    // Bells: k, a1, a2, a3, m1 (shared by both channels).
    std::array<double, 5> fundBell { 1.0, 0.0, 0.0, 0.0, 0.0 };
    std::array<double, 5> harmBell { 1.0, 0.0, 0.0, 0.0, 0.0 };
    // Per channel: fundamental ic1eq, ic2eq, harmonic ic1eq, ic2eq.
    std::array<double, 8> bellState {};

    // Whether each input channel has carried a non-zero sample since prepare: a
    // channel that never has is a silent companion of a mono source, not half of it.
    std::array<bool, 2> channelHeard {};

    std::vector<float> history;                 // 4096 decimated samples
    // The newest pitchSpan decimated samples again, newest first and contiguous:
    // sample k back is pitchHistory[pitchPos + k]. Every sample is written twice,
    // pitchSpan apart, so the window never wraps.
    std::vector<float> pitchHistory;            // 2 * pitchSpan entries
    int pitchSpan = 0;
    int pitchPos = 0;
    // Computes the difference function for a group of consecutive lags; chosen
    // for the processor at prepare time.
    DifferenceKernel difference;
    std::array<std::vector<float>, 2> delayLine; // latency + 1 samples each
    std::vector<double> cmndf;                  // maxLag + 2 entries
    std::vector<Ctrl> ctrl;                     // control delay

    // The output's crossfade (OutputBlend.h): how far it has gone towards the delta
    // and towards the delayed input, in samples of fadeLength (host samples).
    int fadeLength = 240;
    int deltaFade = 0;
    int beforeFade = 0;

    int historyPos = 0;
    int delayPos = 0;
    long long samplesRun = 0; // input samples since prepare
    // Samples left before the bells are next redesigned. It runs with the stream, not
    // with the block, so how a host cuts the audio into blocks cannot move a redesign.
    int untilRedesign = 0;
    int decimCount = 0;
    int hopCount = 0;
    int ctrlPos = 0;

    float peak = 0.0f;

    double smoothFund = 0.0; // dB
    double smoothHarm = 0.0; // dB
    double smoothFreq = restingFreqHz; // Hz
    Ctrl current;

    // Where the live path records each control record it hands over, with its
    // instant (offline only: null in the plug-in).
    ControlLog* controlLog = nullptr;

    double lastFreq = restingFreqHz; // Hz
    double liveFreq = restingFreqHz; // Hz, the note Live last let the bells go to
    // Live's watch on the held note: the largest share of the newest period's power its
    // fundamental has had (decaying slowly), and whether Live has let go of it.
    double liveShare = 0.0;
    int liveSerial = 0;
    bool liveLetGo = false;

    int note = -1;
    int noteSerial = 0;
    int noteHops = 0;
    int measures = 0;
    int candidate = -1;
    int candidateHits = 0;
    int misses = 0;

    bool committed = false;

    double noteFreq = restingFreqHz; // Hz

    double fundPower = 0.0;
    double harmPower = 0.0;

    // Hann windows of the last few measurement lengths (a gliding note moves
    // between neighbouring lengths), with their sums; replaced oldest first.
    static constexpr int hannSlots = 4;
    std::vector<double> hann; // hannSlots x 1024 entries
    std::array<int, hannSlots> hannLength {};
    std::array<double, hannSlots> hannSum {};
    int hannOldest = 0;

    // The smoothed controls the bells were last designed for (NaN: design anew),
    // and the parts of that design that depend on the gains only.
    double designedFund = 0.0, designedHarm = 0.0, designedFreq = 0.0;
    double designedAh = 1.0, designedAf = 1.0;

    double levelSmooth = -90.0; // dB

    // Entry n: running fundamental level of note n; 128 + n: its harmonic level (dB).
    std::array<double, 256> noteLevels {};
    std::array<int, 128> noteHits {};

    double avgFund = defaultTargetDb; // auto target, dB
    double harmOffset = defaultHarmOffsetDb; // wanted harmonic level relative to the target, dB

    int commits = 0;

    bool learning = false;
    std::array<double, 256> learnSums {};
    std::array<int, 128> learnCounts {};

    // Folds the current note into the statistics, once, if it has enough measurements.
    void commit();
};

constexpr int historySize = 4096;
constexpr int historyMask = historySize - 1;

// k-th newest history sample, k = 0 the newest.
inline float historyAt (const Core& core, int k) noexcept
{
    return core.history[static_cast<std::size_t> ((core.historyPos - 1 - k) & historyMask)];
}

} // namespace tonvel
