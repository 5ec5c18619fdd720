/*
 * Runs an audio file through the plug-in's processor, either to learn a target or to write the
 * corrected sound. Both go through runPass: a file thread reads chunks and hands finished ones to
 * a sink, while the calling thread processes them in file order, with a locked ring between the
 * two. Each pass starts with prepare, which resets the counters and fetches latency and hop size.
 * learn leaves its result in the parameters, so it has to precede the render meant to use it.
 * During a render, each block's corrections are recorded and replayed on the linked stems.
 */
#include "app/Render.h"

#include "app/Errors.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tonvelapp
{

namespace
{
// Samples read from the file at a time; processing still goes block by block.
constexpr int readChunk = 65536;

// Chunks in flight between the file thread and the processing: enough to keep
// both busy, few enough that memory does not follow the file's length.
constexpr int chunksInFlight = 4;

// Silence after the file in a learn pass, so its last note ends and is counted.
constexpr double learnTailSeconds = 0.5;
} // namespace

Renderer::Renderer (AudioInput& in, int blockSize)
    : input (in), block (blockSize), channels (in.format().channels), rate (in.format().rate)
{
    // A chunk is a whole number of blocks, so no block straddles two chunks: a block of 1000 gives
    // 65 blocks and 65000 samples. The minimum of one covers blocks larger than readChunk.
    const int blocksPerChunk = juce::jmax (1, readChunk / block);
    chunkLength = blocksPerChunk * block;
}

void Renderer::setParameter (int index, float value)
{
    control.param (static_cast<tonvel::ParamIndex> (index)).set (value);
}

float Renderer::parameter (int index) const
{
    return control.param (static_cast<tonvel::ParamIndex> (index)).value();
}

void Renderer::loadPreset (const juce::MemoryBlock& blob, const std::string& name)
{
    // A host is never told that a state was refused; a user who named a file must
    // hear about it.
    if (control.applyState (blob.getData(), blob.getSize()) == tonvel::StateAnswer::refused)
        throw UsageError (name + " is not a saved Tonvel state");
}

juce::MemoryBlock Renderer::savePreset() { return control.state(); }

// Uses the latency that prepare stored, so ask after it has run. With 48000 samples in and a
// latency of 1024, the answer is 49024 when latency is kept and 48000 otherwise.
juce::int64 Renderer::outputLength (bool keepLatency) const noexcept
{
    return input.length() + (keepLatency ? latencySamples : 0);
}

void Renderer::prepare()
{
    processor.setPlayConfigDetails (channels, channels, rate, block);
    // Checked before any audio is processed, because the buffers handed over later have exactly
    // this many channels.
    if (processor.getTotalNumInputChannels() != channels || processor.getTotalNumOutputChannels() != channels)
        throw InternalError ("the plug-in refused a " + std::to_string (channels) + "-channel layout");

    processor.prepareToPlay (rate, block);
    latencySamples = processor.getLatencySamples();
    // Read after prepareToPlay; this thread stands in for the host's, so nothing
    // runs concurrently.
    hopSamples = control.hopSamples();
    // These two restart together, since runPass compares them at its end.
    processed = 0;
    frameCount = 0;

    // Whatever the previous pass left in the queue belongs to it.
    control.drainFrames ([] (const tonvel::Frame&) {});
}

void Renderer::drainFrames()
{
    control.drainFrames ([this] (const tonvel::Frame& f) {
        // Counted even without a sink, as the check for lost frames needs the number. With a hop
        // of 512, frame 2 covers samples 1024 up to 1536.
        const juce::int64 k = frameCount++;
        if (frameSink)
            frameSink ({ f, k * hopSamples, (k + 1) * hopSamples });
    });
}

namespace
{
// Chunks travel free -> read (file thread) -> processed (this thread) -> written
// (file thread) -> free, in file order, through a ring of chunksInFlight slots.
struct ChunkRing
{
    // The state also says who may touch a slot: the file thread while it is free or processed, the
    // processing thread while it is read.
    enum class State { free, read, processed };

    struct Slot
    {
        juce::AudioBuffer<float> audio;
        State state = State::free;
        juce::int64 nonFinite = 0;
        std::vector<juce::AudioBuffer<float>> linked; // one per linked stem
        std::vector<juce::int64> linkedNonFinite;
    };

    std::vector<Slot> slots;
    std::mutex lock;
    std::condition_variable changed;
    // Set by the file thread, while abandoned is set by the processing thread; both are guarded by
    // lock.
    std::exception_ptr failure;
    bool abandoned = false;

    // With four slots, chunk 5 uses slot 1, the one chunk 1 had before it.
    Slot& slot (juce::int64 index) { return slots[static_cast<size_t> (index % static_cast<juce::int64> (slots.size()))]; }

    // Changing the state under the lock also makes the samples written before it visible to the
    // other thread.
    void set (Slot& s, State state)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            s.state = state;
        }
        changed.notify_all();
    }
};
} // namespace

void Renderer::runPass (juce::int64 toProcess, const BlockSink& sink, const char* phase)
{
    // Rounded up to whole blocks: 1000 samples in blocks of 512 become 2 blocks, or 1024 samples.
    // The excess is processed but has to be cut off by the sink.
    const juce::int64 blocks = (toProcess + block - 1) / block;
    const juce::int64 total = blocks * block;
    const juce::int64 chunks = (total + chunkLength - 1) / chunkLength;
    // The last chunk may be shorter than the others but is still a multiple of the block size.
    auto lengthOf = [&] (juce::int64 c) { return static_cast<int> (juce::jmin<juce::int64> (chunkLength, total - c * chunkLength)); };

    ChunkRing ring;
    // A pass of two chunks needs just two slots. All buffers are allocated here, before the thread
    // starts, and reused for the whole pass.
    ring.slots.resize (static_cast<size_t> (juce::jmax<juce::int64> (1, juce::jmin<juce::int64> (chunksInFlight, chunks))));
    for (auto& s : ring.slots)
    {
        s.audio.setSize (channels, chunkLength);
        for (const auto& f : followers)
            s.linked.emplace_back (f->channels, chunkLength);
        s.linkedNonFinite.assign (followers.size(), 0);
    }

    // The file thread reads ahead and writes behind; a write goes first, as it frees a slot.
    std::thread files ([&] {
        try
        {
            juce::int64 nextRead = 0, nextWrite = 0;
            const auto inFlight = static_cast<juce::int64> (ring.slots.size());
            while (nextWrite < chunks)
            {
                bool write = false;
                {
                    std::unique_lock<std::mutex> hold (ring.lock);
                    // Reading ahead stops when the ring is full. With four slots and chunk 2 still
                    // unwritten, chunk 6 must wait, as it would land in the same slot.
                    ring.changed.wait (hold, [&] {
                        return ring.abandoned || ring.slot (nextWrite).state == ChunkRing::State::processed
                               || (nextRead < chunks && nextRead - nextWrite < inFlight);
                    });
                    if (ring.abandoned)
                        return;
                    write = ring.slot (nextWrite).state == ChunkRing::State::processed;
                }

                if (write)
                {
                    // File work happens without the lock, so processing of other slots can go on
                    // meanwhile.
                    auto& s = ring.slot (nextWrite);
                    // A learn pass has no sink, yet its chunks still come through here to free
                    // their slots.
                    if (sink)
                    {
                        sink (0, s.audio, nextWrite * chunkLength, lengthOf (nextWrite));
                        for (size_t k = 0; k < s.linked.size(); ++k)
                            sink (static_cast<int> (k) + 1, s.linked[k], nextWrite * chunkLength, lengthOf (nextWrite));
                    }
                    ++nextWrite;
                    ring.set (s, ChunkRing::State::free);
                }
                else
                {
                    auto& s = ring.slot (nextRead);
                    s.nonFinite = input.read (s.audio, 0, nextRead * chunkLength, lengthOf (nextRead));
                    // The stems are read at the same position as the analysed file, which keeps
                    // the replayed corrections aligned with them.
                    for (size_t k = 0; k < followers.size(); ++k)
                        s.linkedNonFinite[k] = followers[k]->input->read (s.linked[k], 0, nextRead * chunkLength,
                                                                         lengthOf (nextRead));
                    ++nextRead;
                    ring.set (s, ChunkRing::State::read);
                }
            }
        }
        catch (...)
        {
            {
                // An exception leaving the thread would terminate the program, so it is kept for
                // the calling thread to rethrow.
                const std::lock_guard<std::mutex> hold (ring.lock);
                ring.failure = std::current_exception();
            }
            ring.changed.notify_all();
        }
    });

    // For leaving early: the thread refers to the ring and lambdas on this stack, and destroying a
    // joinable std::thread terminates the program. It must therefore be joined before the
    // exception travels on.
    auto stopFiles = [&] {
        {
            const std::lock_guard<std::mutex> hold (ring.lock);
            ring.abandoned = true;
        }
        ring.changed.notify_all();
        files.join();
    };

    try
    {
        for (juce::int64 c = 0; c < chunks; ++c)
        {
            auto& s = ring.slot (c);
            {
                std::unique_lock<std::mutex> hold (ring.lock);
                ring.changed.wait (hold, [&] { return ring.failure != nullptr || s.state == ChunkRing::State::read; });
                if (ring.failure != nullptr)
                    break;
            }

            // The counts come along in the slot, so the totals are updated on this thread alone.
            nonFinite += s.nonFinite;
            for (size_t k = 0; k < followers.size(); ++k)
                linkedNonFinite[k] += s.linkedNonFinite[k];
            const int n = lengthOf (c);
            for (int offset = 0; offset < n; offset += block)
            {
                // A view into the slot's own memory, so the processor's result replaces the input
                // in place.
                juce::AudioBuffer<float> view (s.audio.getArrayOfWritePointers(), channels, offset, block);
                // The log holds one block at a time; follow has to replay it before the next
                // clear.
                events.clear();
                processor.processBlock (view, midi);
                if (! followers.empty())
                    follow (s.linked, offset);
                processed += block;
                // The queue holds under 2048 frames; taking them after every block
                // keeps any block size from losing one.
                drainFrames();
            }
            // From here the slot belongs to the file thread, and s must not be used again in this
            // round.
            ring.set (s, ChunkRing::State::processed);

            // With two passes, the middle of the second gives (1 + 0.5) / 2 = 0.75.
            if (progress)
                progress ((passIndex + static_cast<double> (c * chunkLength + n) / static_cast<double> (total)) / passes, phase);
        }
    }
    catch (...)
    {
        stopFiles();
        throw;
    }

    // On success this waits for the last chunks to be written. A failure in those writes comes
    // after the loop has ended, hence the second look at failure.
    files.join();
    if (ring.failure != nullptr)
        std::rethrow_exception (ring.failure);

    // One frame is due per full hop: 24064 samples with a hop of 512 make 47. A missing frame
    // would shift the times of those after it, as they are derived from the count.
    if (frameCount != processed / hopSamples)
        throw InternalError ("analysis frames were lost (" + std::to_string (frameCount) + " of "
                             + std::to_string (processed / hopSamples) + ")");
    ++passIndex;
}

void Renderer::follow (std::vector<juce::AudioBuffer<float>>& linked, int offset)
{
    // Replaying an incomplete record would let the stems drift from the analysed file, so the
    // render ends instead.
    if (events.overflowed)
        throw InternalError ("the corrections of a block did not fit their record");

    // The same floating-point mode as the processor's own block, or replayed bells
    // could round differently once their state decays towards zero.
    const juce::ScopedNoDenormals noDenormals;
    // Each follower has its own core, whose state carries over from block to block, and its own
    // channel count, which may differ from the analysed file's.
    for (size_t k = 0; k < followers.size(); ++k)
    {
        auto& f = *followers[k];
        float* ptrs[2] {};
        for (int ch = 0; ch < f.channels; ++ch)
            ptrs[ch] = linked[k].getWritePointer (ch, offset);
        tonvel::playControls (f.core, events.events, events.count, ptrs, f.channels, block);
    }
}

// Adds frames without adding to processed, so it belongs after a pass; the next prepare resets
// both.
void Renderer::runSilentBlock()
{
    juce::AudioBuffer<float> silence (channels, block);
    silence.clear();
    processor.processBlock (silence, midi);
    drainFrames();
}

// Returns a copy of the engine as it stands after preparation and an empty block, before any
// samples reach it. It resets the pass counters.
tonvel::Core Renderer::startingEngine()
{
    prepare();
    juce::AudioBuffer<float> none (channels, 0);
    processor.processBlock (none, midi);
    return processor.core;
}

LearnOutcome Renderer::learn()
{
    frameSink = nullptr;
    prepare();
    control.startLearning();
    // The latency is added so that the tail's silence gets through the delay as well. At 48000 Hz
    // with a latency of 1024 that is 24000 + 1024 = 25024 samples.
    const auto tail = static_cast<juce::int64> (learnTailSeconds * rate) + latencySamples;
    const juce::int64 savedNonFinite = nonFinite;
    runPass (input.length() + tail, {}, "learning");
    nonFinite = savedNonFinite; // the render pass counts them again

    control.stopLearning();
    runSilentBlock(); // the engine takes the command at the start of a block

    LearnOutcome outcome;
    // Without a learned answer the parameters stay as they were and the outcome keeps its
    // defaults.
    if (const auto answer = control.takeLearnAnswer(); answer.kind == tonvel::LearnAnswer::Kind::learned)
    {
        outcome.learned = true;
        outcome.target = answer.target;
        outcome.harmOffset = answer.harmOffset;
        setParameter (tonvel::paramTarget, outcome.target);
        setParameter (tonvel::paramAuto, 0.0f);
    }
    return outcome;
}

void Renderer::render (AudioOutput* out, bool keepLatency, const FrameFn& onFrame, const std::vector<LinkedStem>& linked)
{
    frameSink = onFrame;
    prepare();
    // Taken after prepare, which sets the latency.
    const juce::int64 skip = keepLatency ? 0 : latencySamples;
    const juce::int64 length = outputLength (keepLatency);

    followers.clear();
    linkedNonFinite.assign (linked.size(), 0);
    for (const auto& stem : linked)
    {
        // Corrections are replayed at the same sample positions, which needs equal rate and
        // length.
        if (stem.input->format().rate != rate || stem.input->length() != input.length())
            throw InternalError (stem.input->name() + " does not match the analysed file");
        auto f = std::make_unique<Follower>();
        f->input = stem.input;
        f->channels = stem.input->format().channels;
        tonvel::prepareOutput (f->core, rate);
        followers.push_back (std::move (f));
    }
    // Whatever the analysed file's blocks hand the bells is recorded for the followers.
    eventStorage.resize (static_cast<size_t> (tonvel::controlLogCapacity (processor.core, block)));
    // Points into eventStorage, so the resize comes first and the vector must keep its size during
    // the pass.
    events = { eventStorage.data(), static_cast<int> (eventStorage.size()) };
    // The destructor detaches the log even when runPass throws. Without followers nothing is
    // recorded.
    struct Recording
    {
        Recording (tonvel::Core& c, tonvel::ControlLog* log) : core (c) { core.controlLog = log; }
        ~Recording() { core.controlLog = nullptr; }
        tonvel::Core& core;
    } recording (processor.core, followers.empty() ? nullptr : &events);

    // The sink runs on the file thread. With or without keepLatency, the pass covers the input
    // plus the latency; the difference lies in whether the first samples are dropped.
    runPass (skip + length,
             [&] (int stem, const juce::AudioBuffer<float>& processedChunk, juce::int64 pos, int n) {
                 AudioOutput* dest = stem == 0 ? out : linked[static_cast<size_t> (stem - 1)].output;
                 if (dest == nullptr)
                     return;
                 // Output sample pos + i is written at pos + i - skip.
                 const juce::int64 from = juce::jmax (pos, skip);
                 const juce::int64 to = juce::jmin (pos + n, skip + length);
                 if (to > from)
                     dest->write (processedChunk, static_cast<int> (from - pos), static_cast<int> (to - from));
             },
             "rendering");
    // runPass serves whatever followers it finds, so they are removed before a later learn pass.
    frameSink = nullptr;
    followers.clear();
}

} // namespace tonvelapp
