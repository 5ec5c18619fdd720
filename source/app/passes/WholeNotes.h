#pragma once

#include "engine/notes/NoteLog.h"
#include "engine/dsp/HopFacts.h"

#include <vector>

// Every note of a file, as the analysis heard it, with the sample its sound
// begins at. Standard library and engine only.
namespace tonvelapp
{

using tonvel::HopFacts;

// A note of the log (its figures as last tracked) with what the whole file tells of it.
struct NoteFacts : tonvel::NoteFigures
{
    long long onset = 0;       // input sample at which the note sounds
    long long quietBefore = 0; // samples of quiet just before the onset (up to about 50 ms)
    long long confirmHop = 0;  // the hop at which the tracker took it up
    long long firstHop = 0;    // first and last hop with a valid frame
    long long lastHop = 0;
    double fundDb = 0.0;       // levels over all its measurements
    double harmDb = 0.0;
    int measures = 0;

    int frames() const noexcept { return static_cast<int> (lastHop - firstHop + 1); }
};

// Folds hop facts, in order, into notes by the note log's rule. A note is
// confirmed some hops after it begins (the pitch must fill the analysis window and
// be heard twice); its onset is found by looking back from the confirmation over
// the hops that led to it.
class NoteCollector
{
public:
    NoteCollector (int hopSamples, double rate);

    void add (const HopFacts& hop);

    const std::vector<NoteFacts>& notes() const noexcept { return found; }
    // The input peak of every hop, for drawing envelopes again.
    const std::vector<float>& peaks() const noexcept { return hopPeaks; }
    int hopSamples() const noexcept { return hopLength; }

private:
    struct Onset
    {
        long long sample = 0;
        long long quietBefore = 0;
    };
    Onset findOnset (long long confirmHop, int note) const;

    struct Recent
    {
        float peak = 0.0f;
        int candidate = -1;
        int misses = 0;
        int note = -1;
        int serial = 0;
    };
    static constexpr int recentHops = 64;
    Recent recent[recentHops];

    const int hopLength;
    const int lookback; // hops
    long long hop = 0; // index of the next hop
    int trackedSerial = 0;
    Onset pendingOnset;
    long long pendingConfirm = -1;
    std::vector<NoteFacts> found;
    std::vector<float> hopPeaks;
};

} // namespace tonvelapp
