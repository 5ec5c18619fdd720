#pragma once

#include "app/passes/CurveRequest.h"

#include <string>
#include <vector>

namespace tonvelapp
{

// A pitch as the report names it, with sharps or flats ("E1", "F#1", "Gb1", "A#-1";
// middle C is C4, so E1 is 28), or a note number "0" to "127": the note number, or
// -1 for anything else.
int pitchOf (const std::string& text);

// --pitch-offset LIST: PITCH=DB entries separated by commas ("E1=+2,D2=-1.5,40=+1"),
// each offset from -12 to +12 dB, snapped to 0.1 dB. Throws UsageError naming the
// entry that is wrong and what is accepted.
std::vector<PitchOffset> parsePitchOffsets (const std::string& list);

// --tilt DB: dB per octave, -12 to +12. Throws UsageError.
double parseTilt (const std::string& text);

} // namespace tonvelapp
