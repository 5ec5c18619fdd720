#include "Render.h"

#include "Errors.h"
#include "dsp/Learning.h"

namespace tonvelapp
{

namespace
{
// Samples read from the file at a time; processing still goes block by block.
constexpr int readChunk = 65536;

// Silence after the file in a learn pass, so its last note ends and is counted.
constexpr double learnTailSeconds = 0.5;

// Samples per analysis hop are read from the engine after prepareToPlay; the
// host's own thread calls both, so nothing runs concurrently.
int hopSamplesOf (const TonvelProcessor& p) { return p.core.decimation * p.core.hop; }
} // namespace

Renderer::Renderer (AudioInput& in, int blockSize)
    : input (in), block (blockSize), channels (in.format().channels), rate (in.format().rate)
{
    const int blocksPerChunk = juce::jmax (1, readChunk / block);
    chunk.setSize (channels, blocksPerChunk * block);
}

void Renderer::setParameter (int index, float value)
{
    tonvel::setAsGesture (processor.parameters, tonvel::paramTable[static_cast<size_t> (index)].id, value);
}

float Renderer::parameter (int index) const
{
    return processor.parameters.getRawParameterValue (tonvel::paramTable[static_cast<size_t> (index)].id)->load();
}

void Renderer::loadPreset (const juce::MemoryBlock& blob, const std::string& name)
{
    // The processor quietly ignores a state that is not its own; a user who named
    // a file must hear about it instead. An accepted state always raises the
    // offset flag, so the plug-in's own checks decide.
    processor.harmOffsetChanged.exchange (false);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    if (! processor.harmOffsetChanged.load())
        throw UsageError (name + " is not a saved Tonvel state");
}

juce::MemoryBlock Renderer::savePreset()
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

juce::int64 Renderer::outputLength (bool keepLatency) const noexcept
{
    return input.length() + (keepLatency ? latencySamples : 0);
}

void Renderer::prepare()
{
    processor.setPlayConfigDetails (channels, channels, rate, block);
    if (processor.getTotalNumInputChannels() != channels || processor.getTotalNumOutputChannels() != channels)
        throw InternalError ("the plug-in refused a " + std::to_string (channels) + "-channel layout");

    processor.prepareToPlay (rate, block);
    latencySamples = processor.getLatencySamples();
    hopSamples = hopSamplesOf (processor);
    processed = 0;
    frames.clear();

    // Whatever the previous pass left in the queue belongs to it.
    tonvel::Frame stale;
    while (tonvel::readFrame (processor.frameFifo, processor.frames, stale))
    {
    }
}

void Renderer::drainFrames()
{
    tonvel::Frame f;
    while (tonvel::readFrame (processor.frameFifo, processor.frames, f))
    {
        const auto k = static_cast<juce::int64> (frames.size());
        frames.push_back ({ f, k * hopSamples, (k + 1) * hopSamples });
    }
}

void Renderer::runPass (juce::int64 toProcess, const BlockSink& sink, const char* phase)
{
    const juce::int64 blocks = (toProcess + block - 1) / block;
    const juce::int64 total = blocks * block;
    const int chunkLength = chunk.getNumSamples();

    for (juce::int64 pos = 0; pos < total; pos += chunkLength)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (chunkLength, total - pos));
        nonFinite += input.read (chunk, 0, pos, n);

        for (int offset = 0; offset < n; offset += block)
        {
            juce::AudioBuffer<float> view (chunk.getArrayOfWritePointers(), channels, offset, block);
            processor.processBlock (view, midi);
            processed += block;
            // The queue holds under 2048 frames; taking them after every block
            // keeps any block size from losing one.
            drainFrames();
        }

        if (sink)
            sink (chunk, pos, n);
        if (progress)
            progress ((passIndex + static_cast<double> (pos + n) / static_cast<double> (total)) / passes, phase);
    }

    if (static_cast<juce::int64> (frames.size()) != processed / hopSamples)
        throw InternalError ("analysis frames were lost (" + std::to_string (frames.size()) + " of "
                             + std::to_string (processed / hopSamples) + ")");
    ++passIndex;
}

void Renderer::runSilentBlock()
{
    juce::AudioBuffer<float> silence (channels, block);
    silence.clear();
    processor.processBlock (silence, midi);
    drainFrames();
}

LearnOutcome Renderer::learn()
{
    prepare();
    processor.learnCommand.exchange (tonvel::learnStart);
    const auto tail = static_cast<juce::int64> (learnTailSeconds * rate) + latencySamples;
    const juce::int64 savedNonFinite = nonFinite;
    runPass (input.length() + tail, {}, "learning");
    nonFinite = savedNonFinite; // the render pass counts them again

    processor.learnCommand.exchange (tonvel::learnStop);
    runSilentBlock(); // the engine takes the command at the start of a block

    LearnOutcome outcome;
    if (processor.learnResult.exchange (tonvel::resultNone) == tonvel::resultLearned)
    {
        outcome.learned = true;
        outcome.target = processor.learnedTarget.load();
        outcome.harmOffset = processor.harmOffsetShared.load();
        setParameter (tonvel::paramTarget, outcome.target);
        setParameter (tonvel::paramAuto, 0.0f);
    }
    return outcome;
}

std::vector<TimedFrame> Renderer::render (AudioOutput* out, bool keepLatency)
{
    prepare();
    const juce::int64 skip = keepLatency ? 0 : latencySamples;
    const juce::int64 length = outputLength (keepLatency);

    runPass (skip + length,
             [&] (const juce::AudioBuffer<float>& processedChunk, juce::int64 pos, int n) {
                 if (out == nullptr)
                     return;
                 // Output sample pos + i is written at pos + i - skip.
                 const juce::int64 from = juce::jmax (pos, skip);
                 const juce::int64 to = juce::jmin (pos + n, skip + length);
                 if (to > from)
                     out->write (processedChunk, static_cast<int> (from - pos), static_cast<int> (to - from));
             },
             "rendering");
    return frames;
}

} // namespace tonvelapp
