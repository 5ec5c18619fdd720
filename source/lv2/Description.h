#pragma once

#include <juce_core/juce_core.h>

namespace tonvel::lv2
{

// Rewrites the plug-in description the framework wrote (dsp.ttl), the one writer after
// it: its parameters become input control ports where PortLayout puts them, with their
// units, and the patch properties it described them as go; a bound on the block length
// becomes optional; the plug-in gets its class and licence. A framework whose ports are
// not where PortLayout says is refused, so the build stops there.
// Returns what went wrong, or an empty string.
juce::String describeControlPorts (const juce::File& dspTtl);

// The same on the text itself.
juce::String withControlPorts (const juce::String& ttl, juce::String& error);

} // namespace tonvel::lv2
