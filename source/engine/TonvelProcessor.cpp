#include "engine/TonvelProcessor.h"

#include "engine/EditorFactory.h"
#include "engine/state/StateFormat.h"
#include "engine/dsp/Engine.h"
#include "engine/dsp/Learning.h"
#include "engine/dsp/OutputBlend.h"

#include <cmath>
#include <optional>
#include <utility>

namespace
{
// Below this the 1800 Hz anti-alias low-pass has no room under Nyquist and the
// 5 ms analysis hop shrinks to nothing.
constexpr double lowestAnalysedRate = 8000.0;
// Above this a host is not giving a sample rate at all.
constexpr double highestRate = 3072000.0;
// The rate assumed until a host gives one, Hz.
constexpr double defaultRate = 44100.0;

// The timeline sample of the block's first sample while the host plays, if it says.
std::optional<long long> playingPosition (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return {};
    const auto position = head->getPosition();
    if (! position.hasValue() || ! position->getIsPlaying())
        return {};
    if (const auto samples = position->getTimeInSamples())
        return static_cast<long long> (*samples);
    return {};
}
} // namespace

TonvelProcessor::TonvelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "TONVEL", tonvel::createParameterLayout())
{
    for (size_t i = 0; i < tonvel::paramTable.size(); ++i)
        rawParams[i] = parameters.getRawParameterValue (tonvel::paramTable[i].id);

    // Hosts read the latency as soon as the plug-in is loaded, before any prepare.
    lookAheadLatency.store (tonvel::latencyFor (defaultRate));
    setLatencySamples (tonvel::latencyFor (defaultRate));
}

TonvelProcessor::~TonvelProcessor() = default;

const juce::String TonvelProcessor::getName() const { return "Tonvel"; }

void TonvelProcessor::prepareToPlay (double sampleRate, int)
{
    const bool isRate = std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= highestRate;
    engineReady = isRate && sampleRate >= lowestAnalysedRate;
    if (engineReady)
    {
        tonvel::prepareEngine (core, sampleRate);
        core.harmOffset = harmOffsetShared.load();
        core.live = liveShared.load();
        core.delta = deltaShared.load();
        tonvel::takeParameters (core, rawParams);
        tonvel::settleBlendAtStart (core);
        lookAheadLatency.store (core.latency);
        setLatencySamples (tonvel::reportedLatency (core));
    }
    else
    {
        const int lookAhead = isRate ? tonvel::latencyFor (sampleRate) : 0;
        lookAheadLatency.store (lookAhead);
        plainDelay.prepare (lookAhead);
        setLatencySamples (liveShared.load() ? 0 : lookAhead);
    }
    valuesNotice.activated (valuesUntouched());
}

bool TonvelProcessor::valuesUntouched() const noexcept
{
    for (size_t i = 0; i < tonvel::paramTable.size(); ++i)
        if (rawParams[i]->load() != tonvel::paramTable[i].defaultValue)
            return false;
    return true;
}

void TonvelProcessor::releaseResources() {}

void TonvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    run (buffer, false);
}

void TonvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    run (buffer, true);
}

void TonvelProcessor::run (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int inputs = getTotalNumInputChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
    const int channels = juce::jmin (inputs, buffer.getNumChannels(), 2);

    if (! engineReady)
    {
        if (! liveShared.load (std::memory_order_relaxed))
            plainDelay.process (buffer.getArrayOfWritePointers(), channels, numSamples);
        return;
    }

    if (harmOffsetChanged.exchange (false))
        core.harmOffset = harmOffsetShared.load();

    if (curveChanged.exchange (false))
        for (size_t n = 0; n < core.pitchOffsets.size(); ++n)
            core.pitchOffsets[n] = curveShared[n].load (std::memory_order_relaxed);

    tonvel::takeParameters (core, rawParams);
    // Bypassed, the host hears what Listen Before plays: the dry signal, delayed.
    core.listenBefore = core.listenBefore || bypassed;
    core.delta = deltaShared.load (std::memory_order_relaxed);
    core.live = liveShared.load (std::memory_order_relaxed);

    // Idle cycles and pre-roll before the host plays are of no fixed length: the
    // analysis follows the timeline instead, so a passage sounds the same each time.
    if (const auto position = playingPosition (getPlayHead()))
        tonvel::alignToTimeline (core, *position + tonvel::reportedLatency (core));

    const auto outcome = tonvel::applyLearnCommand (core, handoff.takeLearnCommand());
    if (outcome.result == tonvel::resultLearned)
        harmOffsetShared.store (outcome.harmOffset);
    handoff.answer (outcome);

    if (offlineAnalysisOnly)
        tonvel::analyseSamples (core, buffer.getArrayOfWritePointers(), channels, numSamples, *offlineFrames);
    else
        tonvel::processSamples (core, buffer.getArrayOfWritePointers(), channels, numSamples,
                                offlineFrames != nullptr ? *offlineFrames : static_cast<tonvel::FrameSink&> (handoff));
}

int TonvelProcessor::hopSamples() const noexcept { return core.decimation * core.hop; }

double TonvelProcessor::getTailLengthSeconds() const { return 0.0; }
bool TonvelProcessor::acceptsMidi() const { return false; }
bool TonvelProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TonvelProcessor::createEditor()
{
    return createTonvelEditor (*this);
}

bool TonvelProcessor::hasEditor() const { return true; }
void TonvelProcessor::tapOffline (const OfflineTap& tap) noexcept
{
    offlineFrames = tap.frames;
    offlineAnalysisOnly = tap.analysisOnly;
    core.controlLog = tap.controls;
}

void TonvelProcessor::setIComponentHandler (Steinberg::FUnknown* handler) { valuesNotice.setHandler (handler); }
int TonvelProcessor::getNumPrograms() { return 1; }
int TonvelProcessor::getCurrentProgram() { return 0; }
void TonvelProcessor::setCurrentProgram (int) {}
// Validators and hosts list programs by name; an unnamed one shows as a blank entry.
const juce::String TonvelProcessor::getProgramName (int) { return "Default"; }
void TonvelProcessor::changeProgramName (int, const juce::String&) {}

void TonvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    tonvel::writeState (parameters.copyState(), { harmOffsetShared.load(), deltaShared.load(), pitchCurve(), liveShared.load() },
                        destData);
}

void TonvelProcessor::setLive (bool on)
{
    liveShared.store (on);
    // The output's delay from the next block on: none, or the look-ahead's as the last
    // prepare set it. The framework tells the host when it differs from what was reported.
    setLatencySamples (on ? 0 : lookAheadLatency.load());
}

tonvel::PitchCurve TonvelProcessor::pitchCurve() const noexcept
{
    tonvel::PitchCurve curve {};
    for (size_t n = 0; n < curve.size(); ++n)
        curve[n] = curveShared[n].load (std::memory_order_relaxed);
    return curve;
}

void TonvelProcessor::setPitchCurve (const tonvel::PitchCurve& curve) noexcept
{
    for (size_t n = 0; n < curve.size(); ++n)
        curveShared[n].store (tonvel::usableOffset (curve[n]), std::memory_order_relaxed);
    curveChanged.store (true);
}

void TonvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts call this with no handler around it; nothing may leave it.
    try
    {
        applyState (data, sizeInBytes);
    }
    catch (...)
    {
    }
}

bool TonvelProcessor::applyState (const void* data, int sizeInBytes)
{
    // Whatever a damaged or crafted state makes the framework's tree throw (running out
    // of memory above all) ends here as a refusal: an exception leaving a plug-in's
    // set-state call ends the host. Nothing has changed before the tree is read.
    juce::ValueTree tree;
    try
    {
        tree = tonvel::readState (data, sizeInBytes);
    }
    catch (...)
    {
        return false;
    }
    if (! tree.isValid())
        return false;

    harmOffsetShared.exchange (tonvel::harmOffsetOf (tree));
    harmOffsetChanged.exchange (true);
    deltaShared.store (tonvel::deltaOf (tree));
    // Only a change of Live changes the latency: a restore must not report another one.
    if (tonvel::liveOf (tree) != liveShared.load())
        setLive (tonvel::liveOf (tree));
    setPitchCurve (tonvel::pitchCurveOf (tree));
    // The curve lives beside the parameters, not in their tree.
    tonvel::removePitchCurve (tree);
    parameters.replaceState (tree);
    matchParametersToState();
    return true;
}

// The state tree's replace leaves a parameter alone when its stored value equals the
// one the parameter rounds to, so an on/off parameter a host had set to 0.2 would keep
// reading 0.2 where the state says 0.
void TonvelProcessor::matchParametersToState()
{
    for (size_t i = 0; i < tonvel::paramTable.size(); ++i)
    {
        auto* param = parameters.getParameter (tonvel::paramTable[i].id);
        const float stored = param->convertTo0to1 (rawParams[i]->load());
        if (param->getValue() != stored)
            param->setValueNotifyingHost (stored);
    }
}

// Mono/mono and stereo/stereo; the VST3 runs stereo only. Ardour 7 asks a VST3 on a
// mono track for a stereo input and a one-channel output, ignores the answer and then
// passes two channels each way. Whatever the answer, the framework's wrapper ends with
// a layout of one or two mono buses there and clears the host's buffers on every block
// of two channels. Held at stereo, the layout matches what Ardour passes, and a mono
// track's bass on the first channel is measured at its true level (the engine hears a
// channel that never carries a sample as a silent companion, not as half the bass).
bool TonvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in == stereo && out == stereo)
        return true;
    return wrapperType != wrapperType_VST3 && in == mono && out == mono;
}

namespace
{
TonvelProcessor*& lastCreatedOnThisThread() noexcept
{
    thread_local TonvelProcessor* processor = nullptr;
    return processor;
}
} // namespace

TonvelProcessor* tonvel::takeLastCreatedProcessor() noexcept
{
    return std::exchange (lastCreatedOnThisThread(), nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new TonvelProcessor();
    lastCreatedOnThisThread() = processor;
    return processor;
}
