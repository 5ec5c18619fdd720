#include "engine/offline/OfflineRunner.h"

#include "engine/dsp/OutputBlend.h"

#include "engine/offline/ChunkRing.h"
#include "engine/TonvelProcessor.h"
#include "engine/dsp/Engine.h"
#include "engine/dsp/Replay.h"

#include <stdexcept>
#include <string>

namespace tonvel
{

namespace
{
// Samples read from the files at a time; processing still goes block by block.
constexpr int readChunk = 65536;

// Silence after the file in a learn pass, so its last note ends and is counted.
constexpr double learnTailSeconds = 0.5;
} // namespace

// What one run keeps between its blocks: the paths played from control events (the
// linked stems live, every path planned), the events and the hops taken so far.
struct OfflineRunner::Loop
{
    struct EventPath
    {
        Core core; // the output path alone
        int channels = 0;
    };

    const RunSetup& setup;
    std::vector<EventPath> eventPaths; // live: paths 1.., planned: every path
    ControlLog events;                 // live: what the analysed file's block handed the bells
    size_t nextPlanned = 0;            // planned: the first event not yet taken
    juce::int64 hops = 0;
    juce::int64 processed = 0;         // samples
};

OfflineRunner::OfflineRunner (int numChannels, double sampleRate, int blockSize)
    : channels (numChannels), rate (sampleRate), block (blockSize),
      processor (std::make_unique<TonvelProcessor>()), facade (std::make_unique<Control> (*processor))
{
    chunkLength = juce::jmax (1, readChunk / block) * block;
    prepare();
}

OfflineRunner::~OfflineRunner() = default;

int OfflineRunner::latency() const noexcept { return processor->getLatencySamples(); }

void OfflineRunner::prepare()
{
    auto& p = *processor;
    p.setPlayConfigDetails (channels, channels, rate, block);
    if (p.getTotalNumInputChannels() != channels || p.getTotalNumOutputChannels() != channels)
        throw std::runtime_error ("the plug-in refused a " + std::to_string (channels) + "-channel layout");

    p.prepareToPlay (rate, block);
    // This thread stands in for the host's, so nothing runs concurrently.
    hop = facade->hopSamples();
    // Whatever an earlier run left in the queue belongs to it.
    facade->drainFrames ([] (const Frame&) {});

    // A block of nothing takes the parameters over as every block does, so the
    // settings are known before the first sample.
    juce::AudioBuffer<float> none (channels, 0);
    juce::MidiBuffer midi;
    p.processBlock (none, midi);
    const auto& core = facade->engine();
    taken = settingsOf (core);

    hopRoom.resize (static_cast<size_t> (HopRecorder::roomFor (block, hop)));
    eventRoom.resize (static_cast<size_t> (controlLogCapacity (core, block)));
}

std::vector<juce::int64> OfflineRunner::run (const RunSetup& setup)
{
    prepare();
    return loop (setup);
}

std::vector<juce::int64> OfflineRunner::loop (const RunSetup& setup)
{
    if (setup.paths.empty())
        return {};
    for (const auto& path : setup.paths)
        if (path.input == nullptr || path.input->channelCount() < 1 || path.input->channelCount() > 2)
            throw std::invalid_argument ("a path without a mono or stereo input");
    if (setup.paths[0].input->channelCount() != channels)
        throw std::invalid_argument ("the analysed path has another layout than the processor's");

    Loop run { setup, {}, { eventRoom.data(), static_cast<int> (eventRoom.size()) }, 0, 0, 0 };
    const bool live = setup.planned == nullptr;
    for (size_t k = live ? 1 : 0; k < setup.paths.size(); ++k)
    {
        Loop::EventPath f;
        f.channels = setup.paths[k].input->channelCount();
        prepareOutput (f.core, rate);
        // The processor's own snapshot, Listen Before and Delta included, as its blocks take it.
        f.core.listenBefore = taken.listenBefore;
        f.core.delta = taken.delta;
        f.core.live = taken.live;
        settleBlendAtStart (f.core);
        run.eventPaths.push_back (std::move (f));
    }

    const auto& core = facade->engine();
    HopRecorder recorder (core, hopRoom.data(), static_cast<int> (hopRoom.size()));
    struct Tap // the processor's frames and control records come here while the run lasts
    {
        Tap (TonvelProcessor& p, const TonvelProcessor::OfflineTap& tap) : proc (p) { proc.tapOffline (tap); }
        ~Tap() { proc.tapOffline ({}); }
        TonvelProcessor& proc;
    } tap (*processor, { &recorder, live && ! run.eventPaths.empty() ? &run.events : nullptr,
                         // The analysed file's own output is written nowhere: only its analysis is needed.
                         live && setup.paths[0].output == nullptr });

    const juce::int64 total = (setup.length + block - 1) / block * block;
    std::vector<juce::int64> nonFinite (setup.paths.size(), 0);
    ChunkRing ring (setup.paths, chunkLength, total, setup.skip, setup.written);
    juce::MidiBuffer midi;
    for (juce::int64 c = 0; c < ring.chunks(); ++c)
    {
        auto* slot = ring.waitRead (c);
        if (slot == nullptr)
            break;
        for (size_t k = 0; k < nonFinite.size(); ++k)
            nonFinite[k] += slot->nonFinite[k];

        const int n = ring.lengthOf (c);
        for (int offset = 0; offset < n; offset += block)
        {
            if (live)
            {
                juce::AudioBuffer<float> view (slot->audio[0].getArrayOfWritePointers(), channels, offset, block);
                run.events.clear();
                recorder.clear();
                processor->processBlock (view, midi);
                if (recorder.size() == static_cast<int> (hopRoom.size()) || run.events.overflowed)
                    throw std::runtime_error ("the analysis of a block did not fit its record");
                for (int h = 0; h < recorder.size(); ++h)
                    if (setup.onHop)
                        setup.onHop (recorder[h], run.hops++);
                    else
                        ++run.hops;
                playEventPaths (run, slot->audio, offset, 1);
            }
            else
            {
                playEventPaths (run, slot->audio, offset, 0);
            }
            run.processed += block;
        }
        ring.markProcessed (c);
        if (setup.progress)
            setup.progress (static_cast<double> (c * chunkLength + n) / static_cast<double> (total));
    }
    ring.finish();

    if (live && run.hops != run.processed / hop)
        throw std::runtime_error ("analysis frames were lost (" + std::to_string (run.hops) + " of "
                                  + std::to_string (run.processed / hop) + ")");
    return nonFinite;
}

void OfflineRunner::playEventPaths (Loop& run, std::vector<juce::AudioBuffer<float>>& audio, int offset, size_t firstPath)
{
    const bool live = run.setup.planned == nullptr;
    const ControlEvent* events = run.events.events;
    int count = run.events.count;
    if (! live)
    {
        events = run.setup.planned->data() + run.nextPlanned;
        count = static_cast<int> (run.setup.planned->size() - run.nextPlanned);
    }

    // The same floating-point mode as the processor's own block, or replayed bells
    // could round differently once their state decays towards zero.
    const juce::ScopedNoDenormals noDenormals;
    for (size_t k = 0; k < run.eventPaths.size(); ++k)
    {
        auto& f = run.eventPaths[k];
        if (live)
        {
            // As the block just run took them.
            f.core.listenBefore = facade->engine().listenBefore;
            f.core.delta = facade->engine().delta;
            f.core.live = facade->engine().live;
        }
        auto& chunk = audio[k + firstPath];
        float* ptrs[2] {};
        for (int ch = 0; ch < f.channels; ++ch)
            ptrs[ch] = chunk.getWritePointer (ch, offset);
        playControls (f.core, events, count, ptrs, f.channels, block);
    }

    if (! live)
    {
        const auto& planned = *run.setup.planned;
        const juce::int64 blockEnd = run.processed + block;
        while (run.nextPlanned < planned.size() && planned[run.nextPlanned].sample < blockEnd)
            ++run.nextPlanned;
    }
}

LearnAnswer OfflineRunner::learn (StreamIn& input, juce::int64 length, const std::function<void (double)>& progress)
{
    prepare();
    facade->startLearning();
    RunSetup setup;
    setup.paths = { { &input, nullptr } };
    setup.length = length + static_cast<juce::int64> (learnTailSeconds * rate) + latency();
    setup.progress = progress;
    loop (setup);

    // The engine takes the command at the start of a block.
    facade->stopLearning();
    juce::AudioBuffer<float> silence (channels, block);
    silence.clear();
    juce::MidiBuffer midi;
    HopRecorder recorder (facade->engine(), hopRoom.data(), static_cast<int> (hopRoom.size()));
    processor->tapOffline ({ &recorder, nullptr, false });
    processor->processBlock (silence, midi);
    processor->tapOffline ({});

    const auto answer = facade->takeLearnAnswer();
    if (answer.kind == LearnAnswer::Kind::learned)
    {
        facade->target().set (answer.target);
        facade->autoTarget().set (0.0f);
    }
    return answer;
}

} // namespace tonvel
