#pragma once

#include "engine/FrameQueue.h"
#include "engine/Parameters.h"
#include "engine/PlainDelay.h"
#include "engine/dsp/Core.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class TonvelProcessor : public juce::AudioProcessor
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

    // Processes one block in place. Audio thread; never allocates, locks or waits.
    void run (juce::AudioBuffer<float>& buffer, bool listenBefore);

    // setStateInformation with an answer: false, and nothing changed, for a blob
    // that is not a state of this plug-in or is damaged.
    bool applyState (const void* data, int sizeInBytes);

    // Input samples per analysis frame at the rate last prepared. Not while the
    // audio thread runs: prepareToPlay changes it.
    int hopSamples() const noexcept;

    // Learn hand-off with the editor: commands 0 none, 1 start, 2 stop; results
    // 0 none, 1 learned, 2 nothing heard. Handed over by exchange.
    std::atomic<int> learnCommand { 0 };
    std::atomic<int> learnResult { 0 };
    std::atomic<float> learnedTarget { static_cast<float> (tonvel::defaultTargetDb) }; // dB; stored before learnResult
    std::atomic<double> harmOffsetShared { tonvel::defaultHarmOffsetDb }; // dB; saved with the state

    juce::AudioProcessorValueTreeState parameters;

    tonvel::Core core; // audio thread and prepareToPlay only

    std::atomic<bool> harmOffsetChanged { false };

    juce::AbstractFifo frameFifo { tonvel::frameCapacity };
    tonvel::FrameRing frames {};

private:
    std::array<std::atomic<float>*, tonvel::numParams> rawParams {};

    // After a restore, gives every parameter the normalised value of what was stored,
    // also where the stored value rounds to what the parameter already held.
    void matchParametersToState();

    // Tells the host every parameter's current value (where its format needs that).
    void announceParameterValues();

    // False until a prepareToPlay at a rate the analysis works at; meanwhile the audio
    // only passes through plainDelay, at the latency reported then (none before the
    // first prepareToPlay). Written by prepareToPlay, read by the audio thread, which
    // the host never runs at the same time.
    bool engineReady = false;
    tonvel::PlainDelay plainDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvelProcessor)
};
