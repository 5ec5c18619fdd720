// The display's lane of pitches: the per-pitch target curve drawn on the summary
// strip, and set there with the mouse.
#include "editor/Chart.h"
#include "editor/Display.h"
#include "editor/DisplayText.h"
#include "editor/Font.h"
#include "kit/Drawing.h"
#include "kit/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tonvelui
{

namespace
{
using Just = juce::Justification;

constexpr float readoutWidth = 92.0f;
constexpr float readoutTop = 434.0f; // inside the chart's card, just above the strip
constexpr float readoutHeight = 22.0f;

// The readout above the pitch's column, kept inside the display.
juce::Rectangle<float> readoutBox (float width, const PitchLane& lane, int pitch)
{
    const float x = lane.cell (pitch).getCentreX() - readoutWidth / 2.0f;
    return { juce::jlimit (4.0f, width - 4.0f - readoutWidth, x), readoutTop, readoutWidth, readoutHeight };
}

juce::Colour alpha (juce::Colour c, juce::uint8 a) { return c.withAlpha (a); }
} // namespace

void Display::setPitchCurve (const tonvel::PitchCurve& newCurve)
{
    if (newCurve == curve)
        return;
    const bool wasShown = showsCurve();
    curve = newCurve;
    // Between the lists and the lane the strip's whole layout changes.
    if (showsCurve() != wasShown)
        repaint();
    else if (wasShown)
        repaintLane();
}

void Display::setCurveEditable (bool on)
{
    editable = on;
    pointedPitch = dragPitch = -1;
    repaint();
}

std::pair<int, int> Display::heardRange() const
{
    if (summary.empty())
        return { -1, -1 };
    return { summary.begin()->first, summary.rbegin()->first };
}

PitchLane Display::lane() const
{
    const auto [lowest, highest] = heardRange();
    return PitchLane::of ((float) getWidth(), lowest, highest, curve);
}

juce::String Display::getTooltip()
{
    if (lanePitch() < 0)
        return {};
    return "Pitch offsets: drag a pitch up or down to pull its notes above or below the target, in 0.1 dB steps "
           "up to 12 dB either way, or turn the wheel over it (0.5 dB a notch, 0.1 dB with Shift); double-click "
           "sets it back to 0. The gear's menu clears them all or matches them to a reference recording.";
}

void Display::pointAt (int pitch)
{
    if (pitch == pointedPitch)
        return;
    pointedPitch = pitch;
    wheelTravel = 0.0f;
    setMouseCursor (pitch >= 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaintLane();
}

void Display::mouseDown (const juce::MouseEvent& e)
{
    const int pitch = editable ? lane().pitchAt (e.position) : -1;
    if (pitch < 0)
        return;
    // As on the knobs, Alt-click is the double-click's reset for those who prefer it.
    if (e.mods.isAltDown())
    {
        resetOffset (pitch);
        return;
    }
    dragPitch = pitch;
    dragStartDb = curve[(size_t) pitch];
    dragMoved = false;
    repaintLane();
}

void Display::mouseDrag (const juce::MouseEvent& e)
{
    if (dragPitch < 0 || ! setOffset (dragPitch, draggedOffset (dragStartDb, e.mouseDownPosition.y - e.position.y)))
        return;
    dragMoved = true;
    tell (dragPitch, OffsetGesture::dragStep);
}

void Display::mouseUp (const juce::MouseEvent&)
{
    if (dragPitch < 0)
        return;
    const int pitch = std::exchange (dragPitch, -1);
    // Also when it came back to where it began: what is heard followed it on the way.
    if (std::exchange (dragMoved, false))
        tell (pitch, OffsetGesture::dragEnd);
    repaintLane();
}

void Display::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int pitch = editable && dragPitch < 0 ? lane().pitchAt (e.position) : -1;
    if (pitch < 0)
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }
    // A mouse's wheel moves by notches, one an event; a touchpad scrolls smoothly, and
    // its travel counts in notches of about what one click of a wheel reports.
    constexpr float smoothNotch = 0.15f;
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    int notches = 0;
    if (! wheel.isSmooth)
        notches = delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);
    else
    {
        wheelTravel += delta;
        notches = (int) (wheelTravel / smoothNotch);
        wheelTravel -= (float) notches * smoothNotch;
    }
    if (notches == 0)
        return;
    const double perNotch = e.mods.isShiftDown() ? tonvel::pitchOffsetStepDb : PitchLane::dbPerNotch;
    if (setOffset (pitch, tonvel::usableOffset ((double) curve[(size_t) pitch] + notches * perNotch)))
        tell (pitch, OffsetGesture::wheel);
}

void Display::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int pitch = editable ? lane().pitchAt (e.position) : -1;
    if (pitch < 0)
        return;
    // The second click's press began a drag, which has not moved; the reset ends it.
    dragPitch = -1;
    dragMoved = false;
    resetOffset (pitch);
}

bool Display::setOffset (int pitch, float db)
{
    auto& offset = curve[(size_t) pitch];
    if (offset == db)
        return false;
    // The lane's range may change with the offset, and with it every marker.
    offset = db;
    repaintLane();
    return true;
}

void Display::resetOffset (int pitch)
{
    if (setOffset (pitch, 0.0f))
        tell (pitch, OffsetGesture::reset);
}

void Display::tell (int pitch, OffsetGesture gesture)
{
    if (onOffsetChange)
        onOffsetChange (pitch, curve[(size_t) pitch], gesture);
}

juce::Rectangle<int> Display::laneArea (int width)
{
    const int top = (int) readoutTop - 2;
    return { 0, top, width, (int) (PitchLane::top + PitchLane::height) - top };
}

void Display::repaintLane() { repaint (laneArea (getWidth())); }

void Display::paintLane (juce::Graphics& g, const PitchLane& lane) const
{
    const auto& p = ostrelui::pal();
    const float width = (float) getWidth();
    const int active = lanePitch();

    g.setColour (alpha (p.raised, 0xb2));
    g.fillRect (juce::Rectangle<float> (PitchLane::left, PitchLane::zeroY - 0.5f,
                                        width - PitchLane::rightMargin - PitchLane::left, 1.0f));

    if (active >= 0 && lane.shows (active))
    {
        g.setColour (alpha (p.raised, 0x80));
        g.fillRoundedRectangle (lane.cell (active).reduced (1.0f, 2.0f), 4.0f);
    }

    // The curve through the pitches' offsets, over a faint fill down to the zero line,
    // so that its shape reads at a glance however small its steps.
    bool flatHere = true;
    juce::Path line;
    for (int n = lane.lowest; n <= lane.highest; ++n)
    {
        const juce::Point<float> at (lane.cell (n).getCentreX(), lane.markerY (curve[(size_t) n]));
        if (n == lane.lowest)
            line.startNewSubPath (at);
        else
            line.lineTo (at);
        flatHere = flatHere && curve[(size_t) n] == 0.0f;
    }
    if (! flatHere)
    {
        auto area = line;
        area.lineTo (lane.cell (lane.highest).getCentreX(), PitchLane::zeroY);
        area.lineTo (lane.cell (lane.lowest).getCentreX(), PitchLane::zeroY);
        area.closeSubPath();
        g.setColour (alpha (p.accent, 0x2e));
        g.fillPath (area);
        g.setColour (alpha (p.accent, 0x99));
        g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    for (int n = lane.lowest; n <= lane.highest; ++n)
    {
        const auto cell = lane.cell (n);
        const float cx = cell.getCentreX();
        const float db = curve[(size_t) n];
        const float y = lane.markerY (db);
        const bool isActive = n == active;
        // A flat pitch keeps a faint handle where it can be set.
        if (db != 0.0f || editable)
        {
            const float capWidth = std::min (0.6f * cell.getWidth(), 18.0f);
            juce::Path cap;
            cap.addRoundedRectangle (cx - capWidth / 2.0f, y - 1.5f, capWidth, 3.0f, 1.5f);
            if (isActive)
            {
                ostrelui::glow (g, cap, p.accent, 0.8f);
                g.setColour (p.accent.brighter (0.3f));
            }
            else
            {
                g.setColour (db != 0.0f ? p.accent : alpha (p.textDim, 0x66));
            }
            g.fillPath (cap);
        }
        if (lane.namesPitch (n))
        {
            // A pitch heard takes its summary's colour, as in the lists.
            const auto heard = summary.find (n);
            const auto colour = heard != summary.end() ? classColour (heard->second) : alpha (p.textDim, 0x99);
            text (g, noteName (n), { cell.getX(), PitchLane::nameTop, cell.getWidth(), 14.0f }, Just::centred, colour,
                  font (10.0f, true));
        }
    }

    if (active >= 0 && lane.shows (active))
    {
        const auto box = readoutBox (width, lane, active);
        g.setColour (alpha (p.raised, 0xf7));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (p.raised.brighter (0.4f));
        g.drawRoundedRectangle (box, 6.0f, 1.0f);
        text (g, offsetReadout (active, curve[(size_t) active]), box, Just::centred, p.text, font (12.0f, true));
    }
}

} // namespace tonvelui
