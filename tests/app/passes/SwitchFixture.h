// What the tests of the plug-in's switches that are saved with its state (Listen
// Before, Delta, Live) share: a bass line, and a preset with the switches set.
#pragma once

#include "AppHarness.h"

#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

namespace apptest
{

// Three seconds of the test bass line at 24 bits, `gain` times as loud.
inline Audio line (double rate, int channels, unsigned seed, float gain)
{
    Audio a { rate, 24, false, {} };
    for (int c = 0; c < channels; ++c)
    {
        auto x = testBass (rate, 3.0, seed + static_cast<unsigned> (c));
        for (auto& v : x)
            v *= gain;
        a.channels.push_back (std::move (x));
    }
    return a;
}

struct Switches
{
    bool delta = false;
    bool before = false;
    bool live = false;
};
constexpr Switches deltaOn { true, false, false };
constexpr Switches beforeOn { false, true, false };
constexpr Switches liveOn { false, false, true };
constexpr Switches beforeInLive { false, true, true };

// A state as the plug-in saves it with these switches and everything else at its default.
inline void writeState (const juce::File& file, Switches on)
{
    TonvelProcessor processor;
    tonvel::Control control (processor);
    control.setDelta (on.delta);
    control.setLive (on.live);
    control.listenBefore().set (on.before ? 1.0f : 0.0f);
    const auto blob = control.state();
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
}

} // namespace apptest
