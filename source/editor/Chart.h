// The chart of note weights against the target, shared by the window's display
// and the renderer's timeline: its range, where columns go, the balanced band,
// the grid with its labels, the target line, and the text helper they draw with.
#pragma once

#include "engine/notes/NoteFeed.h"

#include <juce_graphics/juce_graphics.h>

namespace tonvelui
{

// Where the display draws its chart: the target line and the pixels from it to
// the top (and bottom) of the range.
constexpr float zeroY = 313.0f;
constexpr float halfSpan = 102.0f;

// Columns start right of the grid labels and end left of the TARGET label.
constexpr float columnLeft = 52.0f;
constexpr float columnRightMargin = 88.0f;

struct ColumnArea
{
    float left;
    float width;
};

// The columns' part of a chart `chartWidth` wide.
inline ColumnArea columnArea (float chartWidth) { return { columnLeft, chartWidth - columnRightMargin - columnLeft }; }

// The dB at the top and bottom of the chart for the largest |weight| shown: 6 dB,
// or 12 dB past 6.2 dB, so a value hovering at the edge of the normal range does
// not make the scale flicker.
inline float chartRange (float largestDb) { return largestDb > 6.2f ? 12.0f : 6.0f; }

template <typename Notes>
float chartRangeOf (const Notes& notes)
{
    return chartRange (tonvel::largestWeight (notes));
}

struct Scale
{
    Scale (float zero, float span, float dbRange) : zeroLine (zero), range (dbRange), k (span / dbRange) {}

    float zeroLine; // y of the target line
    float range;    // dB at the top and bottom of the chart
    float k;        // pixels per dB

    // Where a weight of `db` lies, held inside the range.
    float y (float db) const { return zeroLine - juce::jlimit (-range, range, db) * k; }
};

// The display's own chart, for the range its notes need.
inline Scale displayScale (float range) { return { zeroY, halfSpan, range }; }

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Justification j, juce::Colour c,
           const juce::Font& f);

// The balanced band around the target line and the grid lines at half and full
// range, labelled on the left, across a chart `width` wide.
void drawGrid (juce::Graphics& g, float width, const Scale& s);

// The target line and its TARGET label on the right.
void drawTargetLine (juce::Graphics& g, float width, const Scale& s);

} // namespace tonvelui
