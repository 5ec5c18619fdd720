// Frame makers for feeding the note display the way the panel's poll does.
#pragma once

#include "editor/Display.h"

#include <cmath>

namespace frames
{
// A hop without a note; only its peak matters to the display.
inline tonvel::Frame quiet (float peak)
{
    tonvel::Frame f;
    f.peak = peak;
    return f;
}

struct NotePlan
{
    int serial = 1;
    int note = 28;
    float freq = 41.2f;
    float before = 0.0f;
    float after = 0.0f;
    float gain = 0.0f;
};

inline tonvel::Frame sounding (const NotePlan& n, float peak)
{
    tonvel::Frame f;
    f.peak = peak;
    f.serial = n.serial;
    f.note = n.note;
    f.freq = n.freq;
    f.before = n.before;
    f.after = n.after;
    f.gain = n.gain;
    f.target = -18.0f;
    f.valid = true;
    return f;
}

// `hops` valid frames of one note with a plucked-string peak shape: a fast
// attack, then an exponential decay.
inline void play (tonvelui::Display& d, const NotePlan& n, int hops, float level = 0.6f)
{
    for (int i = 0; i < hops; ++i)
    {
        const float attack = i < 3 ? (float) (i + 1) / 3.0f : 1.0f;
        d.push (sounding (n, level * attack * std::exp (-0.012f * (float) i)));
    }
}
} // namespace frames

namespace frames
{
// A short bass line: a few earlier notes fill the summary, then eight notes
// of different lengths and balances fill the columns.
inline void bassLine (tonvelui::Display& d)
{
    const struct
    {
        int note;
        float freq, before, after, gain;
        int hops;
    } line[] = {
        { 30, 46.2f, 2.6f, 0.4f, -2.2f, 40 },   { 30, 46.2f, 3.1f, 0.6f, -2.5f, 40 },
        { 40, 82.4f, -1.8f, -0.3f, 1.5f, 40 },  { 26, 36.7f, 0.4f, 0.1f, -0.3f, 40 },
        { 28, 41.2f, 3.2f, 0.8f, -2.4f, 40 },   { 33, 55.0f, -2.5f, -0.6f, 1.9f, 120 },
        { 38, 73.4f, 5.1f, 1.4f, -3.7f, 70 },   { 31, 49.0f, -4.0f, -1.3f, 2.7f, 150 },
        { 28, 41.2f, 2.0f, 0.3f, -1.7f, 55 },   { 36, 65.4f, -0.6f, -0.2f, 0.4f, 90 },
        { 35, 61.7f, 1.1f, 0.2f, -0.9f, 200 },  { 33, 55.0f, -3.4f, -0.9f, 2.5f, 65 },
    };

    int serial = 100;
    for (const auto& n : line)
    {
        for (int i = 0; i < 6; ++i) // string noise between notes
            d.push (quiet (0.02f * (float) (6 - i)));
        // the level follows the serial before this note's
        const float level = 0.35f + 0.05f * (float) (serial % 5);
        ++serial;
        play (d, { serial, n.note, n.freq, n.before, n.after, n.gain }, n.hops, level);
    }
    d.finish();
}
} // namespace frames
