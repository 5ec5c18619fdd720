// The note display's wording and colour rules, kept apart from the drawing so
// they can be checked without rendering.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace tonvelui
{
// Green where balanced (within 1 dB of the target), else orange above it and blue below it.
juce::Colour classColour (float db);

// One decimal; anything that would round to zero reads "0.0", never "-0.0".
juce::String oneDecimal (double value);

// oneDecimal with "+" in front of values from 0.05 up.
juce::String signedText (double db);

// Sharps, octave numbers, middle C (60) = "C4".
juce::String noteName (int noteNumber);

struct SummaryLists
{
    juce::String loud;     // loudest first
    juce::String weak;     // weakest first
    juce::String balanced; // lowest value first
};

// Up to three note names per list, joined by two spaces; "-" for an empty list.
SummaryLists summaryLists (const std::map<int, float>& summary);
} // namespace tonvelui
