/*
 * Stores each published frame beside the tracker and meter state, read from the core before the
 * next hop can change it.
 */
#include "engine/dsp/HopFacts.h"

namespace tonvel
{

void HopRecorder::publish (const Frame& frame) noexcept
{
    if (count == capacity)
        return;
    auto& h = room[count++];
    h.frame = frame;
    h.noteSerial = core.noteSerial;
    h.note = core.note;
    h.candidate = core.candidate;
    h.misses = core.misses;
    h.measures = core.measures;
    h.fundPower = core.fundPower;
    h.harmPower = core.harmPower;
}

} // namespace tonvel
