#pragma once

#include "engine/dsp/Core.h"
#include "engine/dsp/PitchTracker.h"

namespace tonvel
{

// Measurement window of a note at frequency f (Hz) and analysis rate r (Hz).
struct MeasureWindow
{
    int periods = 3; // whole periods, about 60 ms, at least 3
    int length = 0;  // decimated samples, at most 1024
};

MeasureWindow measureWindowFor (double f, double r) noexcept;

// Fundamental and harmonic (2..5, below 1500 Hz) powers of the newest samples.
struct NotePowers
{
    double fundamental = 0.0; // A1^2 + 1e-12
    double harmonics = 0.0;   // sum of Ah^2 + 1e-12
};

NotePowers measurePowers (const Core& core, double f) noexcept;

// Below this harmonic level (dB) a note has no harmonics worth correcting.
constexpr double noHarmonicsDb = -70.0;

// The correction law, in dB. A note at `level` of a pitch whose level is expected
// at `pitchMean` is expected at (1 - groove) level + groove pitchMean; share
// `balance` of that expectation's distance from `target` is removed, no further
// than `limit` either way. Balance 0 leaves the note alone; groove 1 keeps each
// hit's accent, as the correction follows the pitch's mean only.
double correctionDb (double level, double pitchMean, double target, double balance, double groove,
                     double limit) noexcept;

// Sizes the measurement's window cache. Not for the audio thread (allocates).
void prepareMeter (Core& core);

// The measurement and correction part of one hop: measures the current note (if
// any), fills the frame's note fields and target, and returns the control record.
// Audio thread; never allocates.
Core::Ctrl measureHop (Core& core, const Pitch& pitch, Frame& frame) noexcept;

} // namespace tonvel
