// The summary strip as a lane of pitches, where the per-pitch target curve is
// drawn and set: which pitches it shows, where each one sits, where its offset
// marker goes, and what a vertical drag makes of an offset. Geometry only, in the
// display's coordinates, so it can be checked without drawing.
#pragma once

#include "engine/dsp/PitchCurve.h"

#include <juce_graphics/juce_graphics.h>

namespace tonvelui
{

struct PitchLane
{
    // Two octaves from a four-string bass's low E are always there to be set, heard
    // or not; every pitch heard widens the lane to take it in.
    static constexpr int firstShown = 28; // E1
    static constexpr int lastShown = 51;  // D#3
    static constexpr float left = 160.0f; // right of the strip's title
    static constexpr float rightMargin = 14.0f;
    static constexpr float top = 470.0f;  // the strip's card
    static constexpr float height = 48.0f;
    static constexpr float zeroY = 488.0f; // where an offset of 0 dB sits
    static constexpr float reach = 13.0f;  // pixels from zeroY to the end of the range
    static constexpr float nameTop = 502.0f;
    // A drag of one pixel moves an offset by one step of the curve's grid.
    static constexpr double dbPerPixel = tonvel::pitchOffsetStepDb;
    // A notch of the wheel over a pitch moves its offset by this much, by one step
    // of the grid with Shift.
    static constexpr double dbPerNotch = 0.5;

    // The lane of a strip `width` wide for the pitches heard (lowest and highest
    // note number, -1 for none) and the offsets of `curve` among them.
    static PitchLane of (float width, int lowestHeard, int highestHeard, const tonvel::PitchCurve& curve);

    int lowest = firstShown;
    int highest = lastShown;
    float cellWidth = 0.0f;
    float range = 3.0f; // dB at the markers' reach: 3, 6 or 12, for the largest offset shown

    int count() const noexcept { return highest - lowest + 1; }
    bool shows (int note) const noexcept { return note >= lowest && note <= highest; }

    // The pitch's column of the strip, from the card's top to its bottom.
    juce::Rectangle<float> cell (int note) const;

    // The pitch whose column holds `p`, or -1.
    int pitchAt (juce::Point<float> p) const;

    // Where an offset's marker goes, held inside the range.
    float markerY (float db) const;

    // Whether the pitch's name fits its column: every name in wide columns, in
    // narrower ones the natural notes, in the narrowest only the Cs.
    bool namesPitch (int note) const;
};

// The offset after a vertical drag `pixelsUp` from where it started (`startDb`):
// on the curve's grid, within its range.
float draggedOffset (float startDb, float pixelsUp);

// What the lane reads out for a pitch while it is pointed at or dragged: "E1 +2.5 dB".
juce::String offsetReadout (int note, float db);

} // namespace tonvelui
