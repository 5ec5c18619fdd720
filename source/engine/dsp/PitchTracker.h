#pragma once

#include "engine/dsp/Core.h"

namespace tonvel
{

struct Pitch
{
    bool accepted = false;
    double freq = 0.0; // Hz, valid when accepted
};

// Sizes the difference-function buffers for the current analysis rate and
// resets the note tracker. Not for the audio thread (allocates).
void prepareTracker (Core& core);

// Cumulative-mean-normalised difference pitch estimate over the history,
// gated on the hop levels (dB). Audio thread; never allocates.
Pitch estimatePitch (Core& core, double l10, double l30) noexcept;

// Turns one hop's pitch into note starts, re-attacks and ends; commits ended notes.
void trackNote (Core& core, const Pitch& pitch, double l10) noexcept;

// Note number (69 = 440 Hz) of a frequency, limited to 0..127.
int noteNumberOf (double freq) noexcept;

} // namespace tonvel
