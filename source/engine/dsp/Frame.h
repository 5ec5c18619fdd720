#pragma once

#include "engine/dsp/Defaults.h"

namespace tonvel
{

// One analysis record per hop, handed from the audio thread to the editor.
struct Frame
{
    float peak = 0.0f;    // largest |mono input| since the previous hop, linear
    int serial = 0;       // note serial; 0 when not valid
    int note = -1;        // 0..127, or -1 without a measured note
    float freq = 0.0f;    // smoothed note frequency, Hz
    float before = 0.0f;  // measured fundamental level minus target, dB
    float after = 0.0f;   // the same after the fundamental correction, dB
    float gain = 0.0f;    // fundamental correction, dB
    float target = static_cast<float> (defaultTargetDb); // target weight in force at this hop, dB
    bool valid = false;   // carries a note with at least one measurement
};

} // namespace tonvel
