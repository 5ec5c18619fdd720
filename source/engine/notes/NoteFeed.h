// The rules by which analysis frames become notes, for the note log (NoteLog.h) and
// every reader of the frames. Plain C++; the reader's thread only.
#pragma once

#include "engine/dsp/Frame.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

// A note is over for good after this many frames (200 ms) without one.
constexpr int quietFramesToFinish = 40;

// Notes shorter than this many frames (40 ms) are blips: shown, never judged.
constexpr int minJudgedFrames = 8;

// Within this distance of the target (dB) a note or a pitch counts as balanced;
// above it as loud, below it as weak.
constexpr float balancedDb = 1.0f;

inline bool isBalanced (double db) { return std::abs (db) <= balancedDb; }
inline bool isLoud (double db) { return db > balancedDb; }
inline bool isWeak (double db) { return db < -balancedDb; }

// An analysis frame with the input samples its hop covered, [startSample, endSample).
struct TimedFrame
{
    Frame frame;
    long long startSample = 0; // the framework's int64
    long long endSample = 0;
}; 

// A note's figures as its latest valid frame gives them; that frame averages every
// measurement of the note so far. Levels in dB relative to the target.
struct NoteFigures
{
    int serial = 0;
    int note = -1;       // 0..127
    float freq = 0.0f;   // Hz
    float before = 0.0f; // dB
    float after = 0.0f;  // dB
    float gain = 0.0f;   // fundamental correction, dB

    // Takes the figures of a valid frame; true when any of them changed.
    bool take (const Frame& f) noexcept
    {
        const bool changed = serial != f.serial || note != f.note || freq != f.freq || before != f.before
                             || after != f.after || gain != f.gain;
        serial = f.serial;
        note = f.note;
        freq = f.freq;
        before = f.before;
        after = f.after;
        gain = f.gain;
        return changed;
    }
};

// The largest |before| or |after| among `notes`, dB.
template <typename Notes>
float largestWeight (const Notes& notes)
{
    float m = 0.0f;
    for (const NoteFigures& n : notes)
        m = std::max ({ m, std::abs (n.before), std::abs (n.after) });
    return m;
}

// Follows the frames in the order they come and says when the last note is over.
class NoteFeed
{
public:
    // True for the frame that ends the last note: the quietFramesToFinish-th in a
    // row without one.
    bool closesNote (const Frame& f) noexcept
    {
        if (f.valid)
        {
            quiet = 0;
            return false;
        }
        if (quiet < quietFramesToFinish)
            return ++quiet == quietFramesToFinish;
        if (quiet < maxCount)
            ++quiet;
        return false;
    }

    // Frames without a note since the last one with a note (counted up to a limit).
    int quietFrames() const noexcept { return quiet; }

private:
    static constexpr int maxCount = 1 << 30; // hours of silence; never wraps
    int quiet = 0;
};

} // namespace tonvel
