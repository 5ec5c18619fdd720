/*
 * Makes test signals and measures levels in them. A list of notes, such as the uneven line built
 * here, is rendered to samples with harmonics, short ramps and gaps. A windowed correlation then
 * reads the amplitude at one frequency, and levels grouped by pitch reduce to a single spread in
 * dB. Nothing is kept between calls, and even the noise starts afresh from its seed.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace testsig
{

std::vector<float> sine (double freq, double amplitude, double rate, int length, double phase)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * pi * freq * i / rate + phase));
    return x;
}

std::vector<float> silence (int length) { return std::vector<float> (static_cast<size_t> (length), 0.0f); }

std::vector<float> noise (int length, unsigned seed, double amplitude)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<float> x (static_cast<size_t> (length));
    for (auto& v : x)
        v = static_cast<float> (dist (gen));
    return x;
}

// Correlates the stretch with a cosine and a sine, so the phase does not matter. Dividing by the
// window's sum and doubling gives the peak amplitude: a sine of 0.5 reads about 0.5. The caller
// keeps start + length within x and length above zero.
double amplitudeAt (const std::vector<float>& x, int start, int length, double freq, double rate)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int k = 0; k < length; ++k)
    {
        // The taper keeps neighbouring partials from leaking into the reading.
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (k + 0.5) / length);
        const double v = x[static_cast<size_t> (start + k)];
        re += w * v * std::cos (2.0 * pi * freq * k / rate);
        im -= w * v * std::sin (2.0 * pi * freq * k / rate);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

// The tiny offset keeps silence finite, at -600 dB.
double toDb (double amplitude) { return 20.0 * std::log10 (amplitude + 1e-30); }

double midiToHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

std::vector<float> bassLine (const std::vector<BassNote>& notes, double rate)
{
    std::vector<float> out;
    // Relative to the fundamental, so levelDb sets the fundamental's level and the summed peak can
    // be higher.
    const double harmonicDb[] = { 0.0, -8.0, -14.0, -20.0 };
    for (const auto& n : notes)
    {
        const double f = midiToHz (n.midi);
        const double a = std::pow (10.0, n.levelDb / 20.0);
        const int len = static_cast<int> (n.seconds * rate);
        // At 48 kHz the ramps last 240 and 480 samples, which avoids clicks at the note's ends.
        const int attack = static_cast<int> (0.005 * rate);
        const int release = static_cast<int> (0.010 * rate);
        for (int i = 0; i < len; ++i)
        {
            double env = 1.0;
            if (i < attack)
                env = static_cast<double> (i) / attack;
            else if (i > len - release)
                env = static_cast<double> (len - i) / release;
            double v = 0.0;
            for (int h = 1; h <= 4; ++h)
                v += std::pow (10.0, harmonicDb[h - 1] / 20.0) * std::sin (2.0 * pi * f * h * i / rate);
            out.push_back (static_cast<float> (a * env * v));
        }
        out.insert (out.end(), static_cast<size_t> (n.gapSeconds * rate), 0.0f);
    }
    return out;
}

std::vector<BassNote> unevenLine (int rounds, double noteSeconds, double gapSeconds)
{
    const int pitches[] = { 28, 31, 33, 36, 38, 40, 43 };
    const double offsets[] = { 6.0, -5.0, 0.0, 4.0, -3.0, 2.0, -4.0 };
    std::vector<BassNote> notes;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 7; ++i)
            for (int hit = 0; hit < 2; ++hit)
            {
                // The first pitch plays at -12 and then -16 dB; the accents cancel in its mean of
                // -14, leaving only the offsets between pitches, 11 dB from highest to lowest.
                const double accent = hit == 0 ? 2.0 : -2.0;
                notes.push_back ({ pitches[i], -20.0 + offsets[i] + accent, noteSeconds, gapSeconds });
            }
    return notes;
}

double spreadOfMeans (const std::map<int, std::vector<double>>& levelsByPitch)
{
    // Start values beyond any real level, so the first mean replaces both. One pitch alone gives
    // 0.
    double lo = 1e9, hi = -1e9;
    for (const auto& [midi, v] : levelsByPitch)
    {
        const double mean = std::accumulate (v.begin(), v.end(), 0.0) / static_cast<double> (v.size());
        lo = std::min (lo, mean);
        hi = std::max (hi, mean);
    }
    return hi - lo;
}

} // namespace testsig
