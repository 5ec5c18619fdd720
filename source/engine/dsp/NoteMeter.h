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

// Sizes the measurement's window cache. Not for the audio thread (allocates).
void prepareMeter (Core& core);

// The measurement and correction part of one hop: measures the current note (if
// any), fills the frame's note fields and target, and returns the control record.
// Audio thread; never allocates.
Core::Ctrl measureHop (Core& core, const Pitch& pitch, Frame& frame) noexcept;

} // namespace tonvel
