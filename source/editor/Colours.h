// The note display's class colours. They mean "too loud", "too weak" and
// "balanced" and keep that meaning in every theme, so they never follow it.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tonvelui
{
inline const juce::Colour orange { 0xffffa53du };
inline const juce::Colour blue { 0xff5aa9ffu };
inline const juce::Colour green { 0xff57d98au };
} // namespace tonvelui
