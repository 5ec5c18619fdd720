// One host sample of the mono analysis input through the front end's steps, as
// the engine's per-sample loop takes them (it keeps the filter states in locals).
// Returns true when a hop completes.
#pragma once

#include "engine/dsp/FrontEnd.h"

#include <algorithm>
#include <cmath>

namespace tonveltest
{

inline bool feedFrontEnd (tonvel::Core& core, double m) noexcept
{
    // One broken sample must not poison the filter states for the rest of the session.
    if (! std::isfinite (m))
        m = 0.0;

    core.peak = std::max (core.peak, std::abs (static_cast<float> (m)));
    return tonvel::pushFiltered (core, tonvel::antiAlias (core, m));
}

} // namespace tonveltest
