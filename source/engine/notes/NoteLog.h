// The one note log: how analysis frames become notes and notes become what is said
// of each pitch, for every reader of the frames (the window's display, the
// renderer's report and picture, the whole-file pass). Plain C++; the reader's
// thread only. The rules' constants and the quiet that ends a note are in NoteFeed.h.
//
// Two summaries of a pitch, one per need:
// - the file-wide mean (PitchMeans): every judged note counts once and alike. The
//   report's text and the picture's summary strip say this, so they agree.
// - the running summary (addRunning): leans towards the latest notes, so that a
//   player who changes how a pitch is played sees it within a few notes. The
//   window's live display says this; a mean over a whole session would hardly move.
// Both judge a pitch by its weight before correction against the same balanced band.
#pragma once

#include "engine/notes/NoteFeed.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

namespace tonvel
{

// The note a frame with a note belongs to: the last of `notes` when it has the
// frame's serial, else a new one appended (then `opened`). The frame's figures
// become the note's; `changed` says whether they differ from what it had.
template <typename Notes>
auto& noteOf (Notes& notes, const Frame& f, bool& opened, bool& changed)
{
    opened = notes.empty() || notes.back().serial != f.serial;
    if (opened)
    {
        notes.emplace_back();
        notes.back().serial = f.serial;
    }
    auto& n = notes.back();
    changed = n.take (f) || opened;
    return n;
}

// A note as the log keeps it: the figures of its latest frame, the input samples
// from the start of the hop that first reported it to the end of the hop that last
// did, and how many frames reported it.
struct LoggedNote : NoteFigures
{
    long long startSample = 0;
    long long endSample = 0;
    float target = 0.0f; // dB, the target its latest frame was measured against
    int frames = 0;

    // Long enough for its pitch to be judged.
    bool judged() const noexcept { return frames >= minJudgedFrames; }
};

// Every note of a stream of timed frames, in order of appearance. Memory follows the
// number of notes, not the length of the stream.
class NoteLog
{
public:
    void add (const TimedFrame& tf)
    {
        if (! tf.frame.valid)
            return;
        bool opened = false, changed = false;
        auto& n = noteOf (log, tf.frame, opened, changed);
        if (opened)
            n.startSample = tf.startSample;
        n.endSample = tf.endSample;
        n.target = tf.frame.target;
        ++n.frames;
    }

    const std::vector<LoggedNote>& notes() const noexcept { return log; }

private:
    std::vector<LoggedNote> log;
};

// What is said of one pitch: over `count` judged notes, its weight before and after
// correction, dB.
struct PitchSummary
{
    int note = -1;
    int count = 0;
    double before = 0.0;
    double after = 0.0;
};

// The pitches by class of their weight before correction.
struct PitchClasses
{
    std::vector<PitchSummary> loud;     // loudest first
    std::vector<PitchSummary> weak;     // weakest first
    std::vector<PitchSummary> balanced; // in order of weight
};

// The file-wide rule: each pitch's judged notes' mean weights.
class PitchMeans
{
public:
    void add (const NoteFigures& note)
    {
        auto& p = pitches[note.note];
        p.note = note.note;
        ++p.count;
        p.before += note.before;
        p.after += note.after;
    }

    // The judged ones of `notes`.
    template <typename Notes>
    static PitchClasses of (const Notes& notes)
    {
        PitchMeans means;
        for (const auto& n : notes)
            if (n.judged())
                means.add (n);
        return means.classes();
    }

    PitchClasses classes() const
    {
        PitchClasses c;
        for (const auto& entry : pitches)
        {
            auto p = entry.second;
            p.before /= p.count;
            p.after /= p.count;
            if (isLoud (p.before))
                c.loud.push_back (p);
            else if (isWeak (p.before))
                c.weak.push_back (p);
            else
                c.balanced.push_back (p);
        }
        auto byBefore = [] (const PitchSummary& a, const PitchSummary& b) { return a.before < b.before; };
        std::sort (c.loud.begin(), c.loud.end(), [&] (const auto& a, const auto& b) { return byBefore (b, a); });
        std::sort (c.weak.begin(), c.weak.end(), byBefore);
        std::sort (c.balanced.begin(), c.balanced.end(), byBefore);
        return c;
    }

private:
    std::map<int, PitchSummary> pitches;
};

// The running rule: each judged note moves its pitch's value this share of the way
// to its own weight before correction; a pitch's first note sets it.
constexpr float runningWeight = 0.3f;

inline void addRunning (std::map<int, float>& summary, const NoteFigures& note)
{
    if (auto it = summary.find (note.note); it != summary.end())
        it->second += runningWeight * (note.before - it->second);
    else
        summary.emplace (note.note, note.before);
}

} // namespace tonvel
