#pragma once

#include "engine/handoff/Handoff.h"
#include "engine/Parameters.h"
#include "engine/PlainDelay.h"
#include "engine/ValuesNotice.h"
#include "engine/dsp/Core.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tonvel
{
struct FrameSink;
class Control;
class OfflineRunner;
} // namespace tonvel

class TonvelProcessor : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    TonvelProcessor();
    ~TonvelProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock; // no double-precision processing
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void setIComponentHandler (Steinberg::FUnknown*) override;

    // Offline, the runner's thread stands in for the audio thread, and what a host's
    // window would be handed goes to the run instead.
    struct OfflineTap
    {
        tonvel::FrameSink* frames = nullptr;    // every frame, in place of the window's queue
        tonvel::ControlLog* controls = nullptr; // the engine's control records, for linked stems
        bool analysisOnly = false;              // and nobody hears the output
    };
    // Between blocks only; a default tap ends the run's. Never in a host.
    void tapOffline (const OfflineTap& tap) noexcept;

private:
    friend class tonvel::Control;

    // Processes one block in place, as Listen Before does when bypassed. Audio thread;
    // never allocates, locks or waits.
    void run (juce::AudioBuffer<float>& buffer, bool bypassed);

    // setStateInformation with an answer: false, and nothing changed, for a blob
    // that is not a state of this plug-in or is damaged.
    bool applyState (const void* data, int sizeInBytes);

    // Input samples per analysis frame at the rate last prepared. Not while the
    // audio thread runs: prepareToPlay changes it.
    int hopSamples() const noexcept;

    juce::AudioProcessorValueTreeState parameters;
    ValuesNotice valuesNotice;

    tonvel::Core core; // audio thread and prepareToPlay only

    // Frames and learn commands with the window (or the offline runner).
    tonvel::Handoff handoff;

    // The harmonic offset, saved with the state and changed by a learn pass; a
    // restored one reaches the engine at the next block.
    std::atomic<double> harmOffsetShared { tonvel::defaultHarmOffsetDb }; // dB
    std::atomic<bool> harmOffsetChanged { false };

    // Delta listening, saved with the state but no host parameter: set by the window or
    // the renderer, taken by the audio thread at the top of each block.
    std::atomic<bool> deltaShared { false };

    // The pitch curve, saved with the state but no host parameter either: written by the
    // window, the renderer or a restore, copied by the audio thread when it changed.
    // Live (no look-ahead), saved with the state but no host parameter: written by the
    // window, the renderer or a restore with the latency it reports, taken by the audio
    // thread at the top of each block.
    std::atomic<bool> liveShared { false };
    void setLive (bool on);
    // The latency the look-ahead has at the rate last prepared (host samples): what is
    // reported while Live is off. Written by prepareToPlay, read by setLive.
    std::atomic<int> lookAheadLatency { 0 };

    std::array<std::atomic<float>, 128> curveShared {};
    std::atomic<bool> curveChanged { false };
    tonvel::PitchCurve pitchCurve() const noexcept;
    void setPitchCurve (const tonvel::PitchCurve& curve) noexcept;

    std::array<std::atomic<float>*, tonvel::numParams> rawParams {};

    // Offline, where every frame goes instead of the queue; null in a host.
    tonvel::FrameSink* offlineFrames = nullptr;
    bool offlineAnalysisOnly = false; // and nobody hears the output

    // After a restore, gives every parameter the normalised value of what was stored,
    // also where the stored value rounds to what the parameter already held.
    void matchParametersToState();
    // Every parameter still at its default: what a fresh instance holds.
    bool valuesUntouched() const noexcept;

    // False until a prepareToPlay at a rate the analysis works at; meanwhile the audio
    // only passes through plainDelay, at the latency reported then (none for a rate
    // that is not one). Written by prepareToPlay, read by the audio thread, which
    // the host never runs at the same time.
    bool engineReady = false;
    tonvel::PlainDelay plainDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvelProcessor)
};

namespace tonvel
{
// The processor the framework's entry point last created on this thread, once: how a
// format's own entry point, wrapped around the framework's, finds the processor that
// the framework's instance holds.
TonvelProcessor* takeLastCreatedProcessor() noexcept;
} // namespace tonvel
