#pragma once

// The demo bass line in examples/: a two-octave groove in E minor whose pitches
// come out unevenly, the way a real bass often does (A1 and D2 boom, G1 and B1
// are thin), with accented downbeats on top. Everything is computed from this
// table, so the file is reproducible with `tonvel-render --make-example FILE`.
// Header-only and standard C++ only, so the tests can measure against the same
// schedule.

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonvelapp::example
{

constexpr double rate = 44100.0;
constexpr double eighth = 60.0 / 96.0 / 2.0; // s, 96 BPM
constexpr double leadIn = 0.25;               // s of silence before the first note
constexpr double tail = 0.75;                 // s of silence after the last note
constexpr double baseLevelDb = -20.0;         // fundamental of a neutral pitch, dBFS
constexpr double sounding = 0.92;             // share of its slot a note sounds

struct Note
{
    int midi;
    double start;   // s
    double length;  // s, sounding time
    double levelDb; // fundamental level, dBFS
};

// How far each pitch of the line sits from the neutral level, dB.
inline double pitchBiasDb (int midi)
{
    switch (midi)
    {
        case 28: return 0.0;  // E1
        case 31: return -6.0; // G1, weak
        case 33: return 5.0;  // A1, loud
        case 35: return -4.0; // B1, weak
        case 38: return 4.0;  // D2, loud
        case 40: return -1.0; // E2
        default: return 0.0;
    }
}

inline std::vector<Note> notes()
{
    // One bar after another: {note number, length in eighths}.
    struct Step
    {
        int midi;
        int eighths;
    };
    const std::vector<std::vector<Step>> bars {
        { { 28, 2 }, { 28, 1 }, { 31, 1 }, { 33, 2 }, { 35, 1 }, { 38, 1 } },
        { { 28, 2 }, { 40, 1 }, { 38, 1 }, { 35, 2 }, { 33, 1 }, { 31, 1 } },
        { { 33, 2 }, { 33, 1 }, { 40, 1 }, { 38, 2 }, { 35, 1 }, { 33, 1 } },
        { { 31, 2 }, { 31, 1 }, { 35, 1 }, { 38, 2 }, { 40, 1 }, { 38, 1 } },
    };

    std::vector<Note> line;
    double t = leadIn;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto& bar : bars)
        {
            int beat = 0; // in eighths within the bar
            for (const auto& step : bar)
            {
                // Downbeats a little harder, off-beats a little softer: the groove
                // a balancer must keep.
                const double accent = beat % 4 == 0 ? 1.5 : (beat % 2 == 1 ? -1.0 : 0.0);
                line.push_back ({ step.midi, t, step.eighths * eighth * sounding,
                                  baseLevelDb + pitchBiasDb (step.midi) + accent });
                t += step.eighths * eighth;
                beat += step.eighths;
            }
        }
    }
    return line;
}

inline double seconds()
{
    const auto line = notes();
    return line.back().start + line.back().length + tail;
}

inline double midiToHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

// The line as mono samples at `rate`: a plucked tone with harmonics 2 to 5 that
// fade faster than the fundamental, a 5 ms attack and a 20 ms release.
inline std::vector<float> render()
{
    constexpr double pi = 3.141592653589793;
    const double harmonicDb[] = { 0.0, -5.0, -10.0, -14.0, -18.0 };
    const auto line = notes();
    std::vector<float> out (static_cast<size_t> (std::ceil (seconds() * rate)), 0.0f);

    for (const auto& n : line)
    {
        const double f = midiToHz (n.midi);
        const double amplitude = std::pow (10.0, n.levelDb / 20.0);
        const auto first = static_cast<size_t> (std::lround (n.start * rate));
        const auto length = static_cast<size_t> (std::lround (n.length * rate));
        const double attack = 0.005 * rate;
        const double release = 0.020 * rate;
        for (size_t i = 0; i < length && first + i < out.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            const double remaining = static_cast<double> (length - i);
            const double edge = std::min ({ 1.0, static_cast<double> (i) / attack, remaining / release });
            double v = 0.0;
            for (int h = 1; h <= 5; ++h)
            {
                const double decay = std::exp (-t * (0.8 + 0.6 * (h - 1))); // brighter attack, rounder tail
                v += std::pow (10.0, harmonicDb[h - 1] / 20.0) * decay * std::sin (2.0 * pi * f * h * t);
            }
            out[first + i] += static_cast<float> (amplitude * edge * v);
        }
    }
    return out;
}

} // namespace tonvelapp::example
