#pragma once

#include "engine/dsp/Engine.h"

namespace tonvel
{

// What the analysis knows at the end of one hop: its frame, and the tracker's and
// the meter's state behind it.
struct HopFacts
{
    Frame frame;
    int noteSerial = 0; // the tracker's note, measured or not yet
    int note = -1;
    int candidate = -1; // note number heard once, waiting for a second hit
    int misses = 0;     // hops since a pitch was last accepted
    int measures = 0;
    double fundPower = 0.0;
    double harmPower = 0.0;
};

// Copies the facts of every hop of processSamples into room given beforehand;
// hops past its capacity are dropped (size() tells). Called on the engine's
// thread: never allocates.
class HopRecorder : public FrameSink
{
public:
    HopRecorder (const Core& engine, HopFacts* hops, int maxHops) noexcept
        : core (engine), room (hops), capacity (maxHops) {}

    void publish (const Frame& frame) noexcept override;

    int size() const noexcept { return count; }
    const HopFacts& operator[] (int i) const noexcept { return room[i]; }
    void clear() noexcept { count = 0; }

    // Hops a block of blockSize samples can end at most, at hopSamples per hop.
    static int roomFor (int blockSize, int hopSamples) noexcept { return blockSize / hopSamples + 2; }

private:
    const Core& core;
    HopFacts* room;
    int capacity;
    int count = 0;
};

} // namespace tonvel
