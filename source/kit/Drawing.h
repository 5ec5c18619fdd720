// Drawing helpers shared by every panel of the interface kit.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ostrelui
{
// A shaded panel with rounded corners and a soft drop shadow, in the palette's
// `panel` colour. Every card has corner radius 12; the last argument is kept
// for call-site compatibility and ignored.
void card (juce::Graphics& g, juce::Rectangle<float> bounds);

// Strokes `path` in `colour` at `thickness` over two faint, wider strokes that
// read as a halo.
void glow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness);
} // namespace ostrelui
