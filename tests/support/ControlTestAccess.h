#pragma once

// What only tests reach: the audio thread's end of the hand-off, for a test that
// stands in for the audio thread.
#include "engine/Control.h"

namespace tonvel
{
struct ControlTestAccess
{
    static Handoff& audioSide (Control& control) noexcept { return control.audioSide(); }
    static Handoff& audioSide (Control&& control) noexcept { return control.audioSide(); }
};
} // namespace tonvel
