// How the note-balance display draws its model: waveform strip, chart of
// before/after columns against the target line, summary strip and hover box.
#include "editor/Chart.h"
#include "editor/Colours.h"
#include "editor/Display.h"
#include "editor/DisplayText.h"
#include "editor/Font.h"
#include "kit/Drawing.h"
#include "kit/Theme.h"

#include <algorithm>
#include <cmath>

namespace tonvelui
{
namespace
{
constexpr float envelopeAxis = 96.0f;
constexpr float envelopeReach = 46.0f;

using Just = juce::Justification;

juce::Colour alpha (juce::Colour c, juce::uint8 a) { return c.withAlpha (a); }

Scale chartScale (const std::deque<Note>& notes) { return displayScale (chartRangeOf (notes)); }

float envelopeScale (const std::deque<Note>& notes)
{
    float peak = 0.05f; // quiet notes are not blown up to full height
    for (const auto& n : notes)
        for (float e : n.envelope)
            peak = std::max (peak, e);
    return peak;
}

void drawColumn (juce::Graphics& g, const Note& n, juce::Rectangle<float> col, const Scale& s,
                 float envelopePeak, bool listenBefore)
{
    const auto& p = ostrelui::pal();
    const float x = col.getX();
    const float w = col.getWidth();
    const float cx = x + w / 2.0f;
    const auto name = noteName (n.note);

    g.setColour (p.raised);
    g.fillRect (juce::Rectangle<float> (x, 28.0f, 1.0f, 114.0f));
    text (g, name, { x, 26.0f, w, 20.0f }, Just::centred, p.text, font (15.0f, true));

    const float shown = listenBefore ? n.before : n.after;
    const auto shownColour = classColour (shown);

    if (! n.envelope.empty())
    {
        const int bars = std::max (8, (int) w) - 7;
        const auto len = n.envelope.size();
        g.setColour (alpha (shownColour, 0xa6));
        for (int b = 0; b < bars; ++b)
        {
            const float e = n.envelope[(len * (std::size_t) b) / (std::size_t) bars];
            const float h = e * envelopeReach / envelopePeak;
            g.fillRect (juce::Rectangle<float> (x + 4.0f + (float) b, envelopeAxis - h, 1.0f, std::max (1.0f, 2.0f * h)));
        }
    }

    const float bw = std::min (0.6f * w, 54.0f);
    const float yb = s.y (n.before);
    const float top = std::min (yb, zeroY);
    const float bh = std::max (std::abs (zeroY - yb), 2.0f);
    const juce::Rectangle<float> beforeBar (cx - bw / 2.0f, top, bw, bh);
    const auto beforeColour = classColour (n.before);
    g.setColour (alpha (beforeColour, listenBefore ? 0xd9 : 0x40));
    g.fillRoundedRectangle (beforeBar, 3.0f);
    g.setColour (alpha (beforeColour, 0xb2));
    g.drawRoundedRectangle (beforeBar, 3.0f, 1.0f);

    if (! listenBefore)
    {
        const float aw = 0.55f * bw;
        const float ya = s.y (n.after);
        juce::Path bar;
        bar.addRoundedRectangle (cx - aw / 2.0f, std::min (ya, zeroY), aw, std::max (std::abs (zeroY - ya), 2.0f), 2.0f);
        const auto afterColour = classColour (n.after);
        ostrelui::glow (g, bar, afterColour, 0.8f);
        g.setColour (afterColour);
        g.fillPath (bar);
    }

    // Above the before bar when it rises, below it when it falls; kept inside the chart.
    const float labelY = juce::jlimit (194.0f, 418.0f, n.before > 0.0f ? top - 11.0f : top + bh + 11.0f);
    text (g, signedText (shown), { x, labelY - 10.0f, w, 20.0f }, Just::centred, shownColour, font (13.0f, true));

    text (g, name, { x, 423.0f, w, 20.0f }, Just::centred, p.text, font (14.0f, true));
    text (g, juce::String (n.freq, 1) + " Hz", { x, 439.0f, w, 20.0f }, Just::centred, p.textDim, font (10.0f, false));
}

// Where the summary's three lists go: along the summary strip, or, while the strip
// is a lane of pitches, along the chart's title row.
struct ListsPlace
{
    float x[3];
    float y;          // top of the text row
    float textWidth;
    float dot;        // the dots' diameter
    float fontHeight;
};

juce::Rectangle<int> listsRowArea (int width)
{
    return { 376, 162, width - 376, 28 };
}

constexpr ListsPlace onStrip { { 160.0f, 385.0f, 610.0f }, 484.0f, 200.0f, 10.0f, 13.0f };
constexpr ListsPlace onChartTitle { { 380.0f, 600.0f, 820.0f }, 166.0f, 200.0f, 8.0f, 12.0f };
const juce::Colour listDots[] = { orange, blue, green };

void drawListDots (juce::Graphics& g, const ListsPlace& place)
{
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (listDots[i]);
        g.fillEllipse (place.x[i], place.y + 10.0f - place.dot / 2.0f, place.dot, place.dot);
    }
}

// The parts of the summary strip that never change: title, dots and legend.
void drawSummaryFrame (juce::Graphics& g, float width)
{
    const auto& p = ostrelui::pal();
    text (g, "NOTE SUMMARY", { 14.0f, 484.0f, 140.0f, 20.0f }, Just::centredLeft, p.textDim, font (12.0f, true));
    drawListDots (g, onStrip);
    text (g, "faded = before    solid = after", { width - 216.0f, 484.0f, 200.0f, 20.0f }, Just::centredRight,
          p.textDim, font (11.0f, false));
}

// The same while the strip is a lane of pitches: the dots on the chart's title
// row, the legend in the chart's bottom right corner, the lane's title on the strip.
void drawLaneFrame (juce::Graphics& g, float width, bool editable)
{
    const auto& p = ostrelui::pal();
    drawListDots (g, onChartTitle);
    const auto legendFont = font (10.0f, false);
    text (g, "faded = before", { width - 88.0f, 425.0f, 76.0f, 16.0f }, Just::centredRight, p.textDim, legendFont);
    text (g, "solid = after", { width - 88.0f, 441.0f, 76.0f, 16.0f }, Just::centredRight, p.textDim, legendFont);

    text (g, "PITCH OFFSETS", { 14.0f, editable ? 475.0f : 484.0f, 140.0f, 20.0f }, Just::centredLeft, p.textDim,
          font (12.0f, true));
    if (editable)
        text (g, "drag or wheel, double-click: 0", { 14.0f, 494.0f, 140.0f, 16.0f }, Just::centredLeft,
              alpha (p.textDim, 0xb2), font (10.0f, false));
}

void drawSummaryLists (juce::Graphics& g, const std::map<int, float>& summary, const ListsPlace& place)
{
    const auto& p = ostrelui::pal();
    const auto lists = summaryLists (summary);
    const juce::String lines[] = { "Often loud:  " + lists.loud, "Often weak:  " + lists.weak,
                                   "Balanced:  " + lists.balanced };
    for (int i = 0; i < 3; ++i)
        text (g, lines[i], { place.x[i] + place.dot + 8.0f, place.y, place.textWidth, 20.0f }, Just::centredLeft,
              p.text, font (place.fontHeight, false));
}

juce::Rectangle<float> hoverBox (float width, juce::Rectangle<float> col)
{
    float bx = col.getRight() + 4.0f;
    if (bx + 160.0f > width)
        bx = col.getX() - 164.0f; // no room on the right: show it on the column's left
    return { bx, 190.0f, 160.0f, 90.0f };
}

void drawHoverBox (juce::Graphics& g, float width, const Note& n, juce::Rectangle<float> col)
{
    const auto& p = ostrelui::pal();
    const auto box = hoverBox (width, col);
    const float bx = box.getX();
    g.setColour (alpha (p.raised, 0xf7));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (p.raised.brighter (0.4f));
    g.drawRoundedRectangle (box, 8.0f, 1.0f);

    const auto line = [&] (float y, const juce::String& s, juce::Colour c, const juce::Font& f) {
        text (g, s, { bx + 12.0f, y, 145.0f, 20.0f }, Just::centredLeft, c, f);
    };
    line (197.0f, noteName (n.note) + "  -  " + juce::String (n.freq, 1) + " Hz", p.text, font (13.0f, true));
    line (218.0f, "Before   " + signedText (n.before) + " dB", classColour (n.before), font (12.0f, false));
    line (236.0f, "After   " + signedText (n.after) + " dB (est.)", classColour (n.after), font (12.0f, false));
    line (254.0f, "Fund. correction   " + signedText (n.gain) + " dB", p.text, font (12.0f, false));
}
} // namespace

Display::Shape Display::shape() const
{
    Shape s;
    s.range = chartScale (notes).range;
    s.envelopePeak = envelopeScale (notes);
    s.listenBefore = listenBefore;
    s.hover = hover;
    for (const auto& n : notes)
        s.serials.push_back (n.serial);
    s.columns = columns();
    return s;
}

void Display::repaintChanges (const Shape& before, bool lastNote, bool summaryChanged)
{
    if (! lastNote && ! summaryChanged)
        return;

    const auto now = shape();
    if (! (now == before) || now.columns.empty())
    {
        repaint();
        return;
    }

    // A margin for antialiased edges and the glow around the after bar.
    const auto grown = [] (juce::Rectangle<float> r) { return r.expanded (2.0f).getSmallestIntegerContainer(); };
    juce::Rectangle<int> area;
    if (lastNote)
    {
        const auto col = now.columns.back();
        area = grown (col);
        if (hover == (int) now.columns.size() - 1)
            area = area.getUnion (grown (hoverBox ((float) getWidth(), col)));
    }
    if (summaryChanged)
    {
        area = area.getUnion ({ 0, 470, getWidth(), 48 }); // the summary card
        // The lists on the chart's title row: far from the rest, so a request of their own.
        if (showsCurve())
            repaint (listsRowArea (getWidth()));
    }
    repaint (area);
}

void Display::paint (juce::Graphics& g)
{
    const auto& p = ostrelui::pal();
    const float width = (float) getWidth();
    const auto scale = chartScale (notes);

    // Everything drawn before the columns, and the parts of the summary strip
    // that no column reaches, from kept pictures. The cards' blurred shadows
    // are the dearest part, so a change of the chart range keeps them.
    // With a backdrop, whose picture reaches past the display's edges, every
    // pixel the display touches is covered.
    const auto key = ostrelui::paletteKey();
    const auto area = getLocalBounds();
    const auto cover = backdrop ? ostrelui::Layer::Cover::whole : ostrelui::Layer::Cover::partly;
    const bool laneShown = showsCurve();
    const juce::int64 layout = laneShown ? (editable ? 0x300 : 0x100) : 0;
    still.draw (g, *this, area, key ^ (juce::int64) scale.range ^ layout, cover, [&] (juce::Graphics& sg) {
        cards.draw (sg, *this, area, key, cover, [&] (juce::Graphics& cg) {
            if (backdrop)
                backdrop (cg);
            ostrelui::card (cg, { 0.0f, 0.0f, width, 150.0f });
            ostrelui::card (cg, { 0.0f, 160.0f, width, 300.0f });
            ostrelui::card (cg, { 0.0f, 470.0f, width, 48.0f });
            text (cg, "WAVEFORM", { 12.0f, 6.0f, 200.0f, 20.0f }, Just::centredLeft, p.textDim, font (12.0f, true));
            text (cg, "NOTE BALANCE  (low-end weight vs. target)", { 12.0f, 166.0f, 400.0f, 20.0f },
                  Just::centredLeft, p.textDim, font (12.0f, true));
        });
        drawGrid (sg, width, scale);
        drawTargetLine (sg, width, scale);
        if (laneShown)
            drawLaneFrame (sg, width, editable);
        else
            drawSummaryFrame (sg, width);
    });

    const float envelopePeak = envelopeScale (notes);
    const auto cols = columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        drawColumn (g, notes[i], cols[i], scale, envelopePeak, listenBefore);

    if (notes.empty())
        text (g, "Play a bass line. Detected notes will appear here.", { 0.0f, 260.0f, width, 20.0f },
              Just::centred, p.textDim, font (15.0f, false));

    drawSummaryLists (g, summary, laneShown ? onChartTitle : onStrip);
    // A note's column is repainted at every poll while it sounds; the lane's many
    // names and markers are laid out only when the lane itself is to be painted.
    if (laneShown && g.clipRegionIntersects (laneArea (getWidth())))
        paintLane (g, lane());

    if (hover >= 0 && hover < (int) cols.size())
        drawHoverBox (g, width, notes[(std::size_t) hover], cols[(std::size_t) hover]);
}
} // namespace tonvelui
