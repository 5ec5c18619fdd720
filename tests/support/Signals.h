#pragma once

#include <map>
#include <vector>

// Test signals shared by every test folder.
namespace testsig
{

constexpr double pi = 3.141592653589793;

std::vector<float> sine (double freq, double amplitude, double rate, int length, double phase = 0.0);
std::vector<float> silence (int length);
std::vector<float> noise (int length, unsigned seed, double amplitude = 0.5);

// Amplitude of the component at freq (Hz) over samples [start, start + length),
// by a Hann-windowed single-bin DFT. Independent of the engine's measurement.
double amplitudeAt (const std::vector<float>& x, int start, int length, double freq, double rate);

double toDb (double amplitude);

// A note of a bass line: fundamental with decaying harmonics under an envelope.
struct BassNote
{
    int midi;        // note number
    double levelDb;  // fundamental level in dB relative to full scale
    double seconds;  // sounding time
    double gapSeconds; // silence after it
};

// Renders a bass line at the given rate (mono). The harmonics 2..4 sit 8, 14 and
// 20 dB below the fundamental. Each note has a 5 ms attack and a 10 ms release.
std::vector<float> bassLine (const std::vector<BassNote>& notes, double rate);

double midiToHz (int midi);

// The tests' uneven bass line: seven pitches whose levels lie from -5 to +6 dB around
// -20 dB, each hit twice in a row with accents of +2 and -2 dB, the whole pattern
// `rounds` times. Hit k is round k / 14, its second hit when k is odd.
std::vector<BassNote> unevenLine (int rounds, double noteSeconds, double gapSeconds);

// Loudest minus weakest of the mean levels (dB) of each pitch's hits.
double spreadOfMeans (const std::map<int, std::vector<double>>& levelsByPitch);

} // namespace testsig
