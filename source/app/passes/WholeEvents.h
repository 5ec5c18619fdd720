#pragma once

#include "app/passes/WholeNotes.h"
#include "app/passes/WholePlan.h"
#include "engine/dsp/ControlEvents.h"

#include <vector>

namespace tonvelapp
{

// Samples before its onset at which a note's correction starts. After quiet, all
// of it up to four smoothing time constants, so the step is complete where the
// note begins; else one time constant, so that as much of the step lands in the
// note before as is missing from this one.
long long correctionLead (const NoteFacts& note, double rate) noexcept;

// The planned gains as the output path's control events: each note's gains at its
// frequency from its onset (less the lead) until its last analysed hop, then back
// to 0 dB unless the next note has begun. Samples are those of the output path,
// whose audio is `latency` samples late, so each change lands where the note is.
// In sample order, no two at the same sample; no notes, no events.
std::vector<tonvel::ControlEvent> plannedEvents (const std::vector<NoteFacts>& notes, const Plan& plan, int hopSamples,
                                                 int latency, double rate);

} // namespace tonvelapp
