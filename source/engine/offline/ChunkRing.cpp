/*
 * Runs all file reads and writes of an offline run on one background thread, passing audio to the
 * processing through a few reused slots. files() picks the next read or write under the lock and
 * does it with the lock released; set() then publishes the slot's new state, which alone decides
 * whose turn it is with the audio. The caller takes chunks in order with waitRead, hands each back
 * with markProcessed and ends with finish.
 */
#include "engine/offline/ChunkRing.h"

namespace tonvel
{

namespace
{
// Chunks in flight between the file thread and the processing: enough to keep
// both busy, few enough that memory does not follow the file's length.
constexpr int chunksInFlight = 4;
} // namespace

// Rounding up keeps a partial last chunk: 150000 samples in chunks of 65536 make 3 chunks, the
// last of 18928. The paths are held by reference and must outlive the ring.
ChunkRing::ChunkRing (const std::vector<RunPath>& runPaths, int chunkSamples, juce::int64 totalSamples,
                      juce::int64 skipSamples, juce::int64 writtenSamples)
    : paths (runPaths), chunkLength (chunkSamples), total (totalSamples), skip (skipSamples), written (writtenSamples),
      count ((totalSamples + chunkSamples - 1) / chunkSamples)
{
    // At least one slot even for an empty run, as slot() divides by the slot count.
    slots.resize (static_cast<size_t> (juce::jmax<juce::int64> (1, juce::jmin<juce::int64> (chunksInFlight, count))));
    for (auto& s : slots)
    {
        for (const auto& p : paths)
            s.audio.emplace_back (p.input->channelCount(), chunkLength);
        s.nonFinite.assign (paths.size(), 0);
    }
    // Started last, because files() uses the slots at once.
    thread = std::thread ([this] { files(); });
}

ChunkRing::~ChunkRing()
{
    if (! thread.joinable())
        return;
    {
        // Set under the lock, or the file thread could check its condition, miss the change and
        // sleep through the notification.
        const std::lock_guard<std::mutex> hold (lock);
        abandoned = true;
    }
    changed.notify_all();
    thread.join();
}

int ChunkRing::lengthOf (juce::int64 chunk) const noexcept
{
    return static_cast<int> (juce::jmin<juce::int64> (chunkLength, total - chunk * chunkLength));
}

void ChunkRing::set (Slot& s, Slot::State state)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        s.state = state;
    }
    changed.notify_all();
}

ChunkRing::Slot* ChunkRing::waitRead (juce::int64 chunk)
{
    auto& s = slot (chunk);
    std::unique_lock<std::mutex> hold (lock);
    // A failure wins even over a chunk already read.
    changed.wait (hold, [&] { return failure != nullptr || s.state == Slot::State::read; });
    return failure != nullptr ? nullptr : &s;
}

void ChunkRing::markProcessed (juce::int64 chunk) { set (slot (chunk), Slot::State::processed); }

void ChunkRing::finish()
{
    // Returns only once every chunk was marked processed and written, or the file thread failed.
    thread.join();
    if (failure != nullptr)
        std::rethrow_exception (failure);
}

// A write goes first, as it frees a slot.
void ChunkRing::files()
{
    try
    {
        juce::int64 nextRead = 0, nextWrite = 0;
        const auto inFlight = static_cast<juce::int64> (slots.size());
        while (nextWrite < count)
        {
            bool write = false;
            {
                std::unique_lock<std::mutex> hold (lock);
                // With 4 slots and chunk 2 unwritten, reading stops after chunk 5, as chunk 6
                // would reuse chunk 2's slot.
                changed.wait (hold, [&] {
                    return abandoned || slot (nextWrite).state == Slot::State::processed
                           || (nextRead < count && nextRead - nextWrite < inFlight);
                });
                if (abandoned)
                    return;
                write = slot (nextWrite).state == Slot::State::processed;
            }
            if (write)
                writeOut (nextWrite++);
            else
                readIn (nextRead++);
        }
    }
    catch (...)
    {
        {
            // An exception leaving the thread would end the program, so it is kept for finish().
            const std::lock_guard<std::mutex> hold (lock);
            failure = std::current_exception();
        }
        changed.notify_all();
    }
}

void ChunkRing::writeOut (juce::int64 chunk)
{
    auto& s = slot (chunk);
    const juce::int64 pos = chunk * chunkLength;
    // Output sample pos + i is written at pos + i - skip.
    const juce::int64 from = juce::jmax (pos, skip);
    const juce::int64 to = juce::jmin (pos + lengthOf (chunk), skip + written);
    // With a skip of 1000, chunk 0 is written from its sample 1000 on; a chunk wholly outside the
    // range writes nothing but still frees its slot.
    if (to > from)
        for (size_t k = 0; k < paths.size(); ++k)
            if (paths[k].output != nullptr)
                paths[k].output->write (s.audio[k], static_cast<int> (from - pos), static_cast<int> (to - from));
    set (s, Slot::State::free);
}

void ChunkRing::readIn (juce::int64 chunk)
{
    auto& s = slot (chunk);
    for (size_t k = 0; k < paths.size(); ++k)
        s.nonFinite[k] = paths[k].input->read (s.audio[k], 0, chunk * chunkLength, lengthOf (chunk));
    set (s, Slot::State::read);
}

} // namespace tonvel
