// The editor's one font factory, so every call site states just a height and
// a weight.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tonvelui
{
// The framework's default sans-serif face (DejaVu Sans on Linux) at `height`,
// bold or plain, with no extra kerning.
juce::Font font (float height, bool bold);
} // namespace tonvelui
