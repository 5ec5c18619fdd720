/*
 * Fixes the note span, column width and dB range once in of(); the other members only read them.
 * cell and pitchAt rely on the same left edge and cellWidth, so a point resolves to the column it
 * is drawn in.
 */
#include "editor/PitchLane.h"

#include "editor/Chart.h"
#include "editor/DisplayText.h"

#include <algorithm>
#include <cmath>

namespace tonvelui
{

namespace
{
constexpr float everyNameWidth = 22.0f;   // "C#2" in the lane's font
constexpr float naturalNameWidth = 12.0f; // "C2" alone

bool isNatural (int note)
{
    // The second + 12 brings negative remainders into 0 to 11: -1 gives 11.
    const int inOctave = ((note % 12) + 12) % 12;
    return inOctave != 1 && inOctave != 3 && inOctave != 6 && inOctave != 8 && inOctave != 10;
}
} // namespace

PitchLane PitchLane::of (float width, int lowestHeard, int highestHeard, const tonvel::PitchCurve& curve)
{
    PitchLane lane;
    if (lowestHeard >= 0)
        lane.lowest = std::min (lane.lowest, lowestHeard);
    // Held to 127 so that the loop below never indexes the curve above that note.
    if (highestHeard >= 0)
        lane.highest = std::max (lane.highest, std::min (highestHeard, 127));
    // At a width of 1100 the default 24 pitches get (1100 - 14 - 160) / 24, about 38.6 pixels
    // each.
    lane.cellWidth = (width - rightMargin - left) / (float) lane.count();

    float largest = 0.0f;
    for (int n = lane.lowest; n <= lane.highest; ++n)
        largest = std::max (largest, std::abs (curve[(size_t) n]));
    // As the chart's range, with a finer step below it: a curve of a few decibels
    // still reads as a shape.
    lane.range = largest > 3.1f ? chartRange (largest) : 3.0f;
    return lane;
}

juce::Rectangle<float> PitchLane::cell (int note) const
{
    return { left + cellWidth * (float) (note - lowest), top, cellWidth, height };
}

int PitchLane::pitchAt (juce::Point<float> p) const
{
    if (p.y < top || p.y >= top + height || p.x < left || cellWidth <= 0.0f)
        return -1;
    // Right of the last column this gives a note above highest, which shows() turns into -1.
    const int note = lowest + (int) std::floor ((p.x - left) / cellWidth);
    return shows (note) ? note : -1;
}

// Smaller y is higher: +1.5 dB in a 3 dB range gives 488 - 1.5 * 13 / 3 = 481.5.
float PitchLane::markerY (float db) const { return zeroY - juce::jlimit (-range, range, db) * reach / range; }

bool PitchLane::namesPitch (int note) const
{
    if (cellWidth >= everyNameWidth)
        return true;
    if (cellWidth >= naturalNameWidth)
        return isNatural (note);
    return note % 12 == 0;
}

float draggedOffset (float startDb, float pixelsUp)
{
    return tonvel::usableOffset ((double) startDb + (double) pixelsUp * PitchLane::dbPerPixel);
}

juce::String offsetReadout (int note, float db) { return noteName (note) + " " + signedText (db) + " dB"; }

} // namespace tonvelui
