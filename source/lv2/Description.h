#pragma once

#include <juce_core/juce_core.h>

namespace tonvel::lv2
{

// Rewrites the plug-in description the framework wrote (dsp.ttl): its parameters
// become input control ports after its last port, with their units, and the patch
// properties it described them as go; a bound on the block length becomes optional.
// Returns what went wrong, or an empty string.
juce::String describeControlPorts (const juce::File& dspTtl);

// The same on the text itself.
juce::String withControlPorts (const juce::String& ttl, juce::String& error);

} // namespace tonvel::lv2
