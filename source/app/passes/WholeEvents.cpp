#include "app/passes/WholeEvents.h"

#include "engine/dsp/SampleLoop.h"

#include <algorithm>
#include <cmath>

namespace tonvelapp
{

long long correctionLead (const NoteFacts& note, double rate) noexcept
{
    const long long smoothing = std::llround (tonvel::loop::smoothingSeconds * rate);
    return std::max (smoothing, std::min (note.quietBefore, 4 * smoothing));
}

std::vector<tonvel::ControlEvent> plannedEvents (const std::vector<NoteFacts>& notes, const Plan& plan, int hopSamples,
                                                 int latency, double rate)
{
    std::vector<tonvel::ControlEvent> events;
    // Before the first note the output path plays the silence its delay line starts with.
    auto startOf = [&] (size_t i) { return std::max (0LL, notes[i].onset + latency - correctionLead (notes[i], rate)); };

    for (size_t i = 0; i < notes.size() && i < plan.gains.size(); ++i)
    {
        const auto& n = notes[i];
        const long long start = startOf (i);
        const bool hasNext = i + 1 < notes.size();
        const long long nextStart = hasNext ? startOf (i + 1) : 0;
        // A note the next one overtakes before it starts gets no correction of its own.
        if (hasNext && nextStart <= start)
            continue;
        if (! events.empty() && events.back().sample >= start)
            continue;

        const auto freq = static_cast<double> (n.freq);
        events.push_back ({ start, { plan.gains[i].fundDb, plan.gains[i].harmDb, freq } });
        const long long end = std::max ((n.lastHop + 1) * hopSamples + latency, start + 1);
        if (! hasNext || end < nextStart)
            events.push_back ({ end, { 0.0, 0.0, freq } });
    }
    return events;
}

} // namespace tonvelapp
