#pragma once

// The tests' uneven bass line with every hit's place known, and the measures taken of
// it: each hit's fundamental level, the spread of the pitches' means and the accents.
#include "Signals.h"

#include <map>
#include <vector>

// A bass line whose pitches come out at uneven levels, with alternating accents.
struct UnevenLine
{
    static constexpr double noteSeconds = 0.3;
    static constexpr double gapSeconds = 0.06;
    static constexpr int rounds = 10;

    explicit UnevenLine (double sampleRate = 48000.0) : rate (sampleRate)
    {
        const auto notes = testsig::unevenLine (rounds, noteSeconds, gapSeconds);
        for (size_t k = 0; k < notes.size(); ++k)
            hits.push_back ({ notes[k].midi, static_cast<int> (k / 14), static_cast<int> (k % 2) });
        signal = testsig::bassLine (notes, rate);
    }

    // Fundamental level (dB) of every hit, measured on x (offset by delay samples) over
    // the stretch of each hit given in seconds: by default its settled middle.
    std::vector<double> levels (const std::vector<float>& x, int delay, double fromSeconds = 0.12,
                                double seconds = 0.15) const
    {
        std::vector<double> out;
        const int step = static_cast<int> ((noteSeconds + gapSeconds) * rate);
        const int from = static_cast<int> (fromSeconds * rate), length = static_cast<int> (seconds * rate);
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const int start = static_cast<int> (i) * step + from + delay;
            out.push_back (testsig::toDb (testsig::amplitudeAt (x, start, length, testsig::midiToHz (hits[i].midi), rate)));
        }
        return out;
    }

    // Spread (max - min) of the per-pitch mean levels over the later rounds.
    double pitchSpread (const std::vector<double>& lv) const
    {
        std::map<int, std::vector<double>> byPitch;
        for (size_t i = 0; i < hits.size(); ++i)
            if (hits[i].round >= rounds / 2)
                byPitch[hits[i].midi].push_back (lv[i]);
        return testsig::spreadOfMeans (byPitch);
    }

    // Mean difference between the accented and the unaccented hit, later rounds.
    double accentSize (const std::vector<double>& lv) const
    {
        double sum = 0.0;
        int n = 0;
        for (size_t i = 0; i + 1 < hits.size(); i += 2)
            if (hits[i].round >= rounds / 2)
            {
                sum += lv[i] - lv[i + 1];
                ++n;
            }
        return sum / n;
    }

    struct Hit { int midi, round, hit; };
    double rate;
    std::vector<Hit> hits;
    std::vector<float> signal;
};

