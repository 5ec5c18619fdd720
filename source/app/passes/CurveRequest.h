// What a command line asks of the per-pitch target curve, before anything is heard.
#pragma once

#include <string>
#include <vector>

namespace tonvelapp
{

// One pitch's offset as the command line gave it.
struct PitchOffset
{
    int note = 0;    // note number, 0..127
    float db = 0.0f; // on the curve's grid
};

// A tilt may lean the curve this far, dB per octave, either way.
constexpr double maxTiltDb = 12.0;

struct CurveRequest
{
    std::string reference;   // a reference bass's file, as given; empty for none
    bool referenceLevel = false; // also take its overall level as the target
    double tilt = 0.0;       // dB per octave around the middle of the played pitches
    std::vector<PitchOffset> offsets; // in the order given; a later one for a pitch wins

    bool any() const noexcept { return ! reference.empty() || tilt != 0.0 || ! offsets.empty(); }
    // The tilt leans around what the file plays, so the file must be heard first.
    bool needsPitches() const noexcept { return tilt != 0.0; }
};

} // namespace tonvelapp
