#pragma once

#include "engine/offline/Streams.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tonvel
{

// The offline runner's file thread. Chunks travel free -> read (file thread) ->
// processed (the engine's thread) -> written (file thread) -> free, in file order,
// through a ring of a few slots: reading runs ahead of the processing and writing
// behind it, and memory does not follow the file's length.
class ChunkRing
{
public:
    struct Slot
    {
        enum class State { free, read, processed };

        std::vector<juce::AudioBuffer<float>> audio; // one per path
        std::vector<juce::int64> nonFinite;          // one per path, in this chunk
        State state = State::free;
    };

    // Starts the file thread over `total` samples of every path, in chunks of
    // chunkLength; output sample i of a path is written at i - skip, up to `written`.
    ChunkRing (const std::vector<RunPath>& paths, int chunkLength, juce::int64 total, juce::int64 skip,
               juce::int64 written);
    // Abandons the file thread if it still runs.
    ~ChunkRing();

    juce::int64 chunks() const noexcept { return count; }
    int lengthOf (juce::int64 chunk) const noexcept;

    // The chunk's slot once it has been read; null once the file thread failed.
    Slot* waitRead (juce::int64 chunk);
    void markProcessed (juce::int64 chunk);

    // Waits for the last writes; rethrows what stopped the file thread.
    void finish();

private:
    Slot& slot (juce::int64 index) { return slots[static_cast<size_t> (index % static_cast<juce::int64> (slots.size()))]; }
    void set (Slot& s, Slot::State state);
    void files();
    void writeOut (juce::int64 chunk);
    void readIn (juce::int64 chunk);

    const std::vector<RunPath>& paths;
    const int chunkLength;
    const juce::int64 total, skip, written;
    const juce::int64 count;

    std::vector<Slot> slots;
    std::mutex lock;
    std::condition_variable changed;
    std::exception_ptr failure;
    bool abandoned = false;
    std::thread thread;
};

} // namespace tonvel
