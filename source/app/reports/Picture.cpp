#include "app/reports/Picture.h"

#include "editor/Chart.h"
#include "editor/Display.h"
#include "editor/DisplayText.h"
#include "editor/Font.h"
#include "editor/Look.h"
#include "kit/Drawing.h"
#include "kit/Theme.h"

#include <algorithm>
#include <cmath>

namespace tonvelapp
{

namespace
{

// Design sizes of the plug-in window and of the display inside it, in pixels.
constexpr float pictureWidth = 1100.0f;
constexpr float margin = 24.0f;
constexpr float headerHeight = 72.0f; // where the panel places the display
constexpr float displayWidth = 1052.0f;
constexpr float displayHeight = 518.0f;
constexpr float gap = 16.0f;
constexpr float timelineHeight = 330.0f;

using Just = juce::Justification;
using tonvelui::text;

// m:ss, or seconds with a decimal when ticks come faster than one a second.
juce::String clock (double seconds, double step)
{
    if (step < 1.0)
        return juce::String (seconds, 1) + " s";
    const int s = juce::roundToInt (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

// A time step that leaves at least `minPixels` between ticks.
double tickStep (double seconds, float plotWidth, float minPixels)
{
    for (double step : { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0 })
        if (step / seconds * plotWidth >= minPixels)
            return step;
    return seconds;
}

// The timeline's geometry inside its card: the chart, the columns' span and the time axis.
struct Timeline
{
    Timeline (const Report& report, float w, float h)
        : width (w), bottom (h - 78.0f), area (tonvelui::columnArea (w)),
          scale ((top + bottom) / 2.0f, (bottom - top) / 2.0f, tonvelui::chartRangeOf (report.rows)),
          seconds (std::max (report.seconds, 1e-3))
    {
    }

    float x (double t) const { return area.left + static_cast<float> (t / seconds) * area.width; }

    static constexpr float top = 40.0f;
    float width, bottom;
    tonvelui::ColumnArea area;
    tonvelui::Scale scale;
    double seconds;
};

// A faded bar from the target line to the note's weight before correction and a
// solid, narrower one to its weight after.
void drawNoteBars (juce::Graphics& g, const Timeline& t, const NoteRow& r)
{
    const float zero = t.scale.zeroLine;
    const float x0 = t.x (r.start), x1 = t.x (r.end);
    const float bw = std::max (x1 - x0 - 1.0f, 1.5f);
    const float cx = x0 + bw / 2.0f;

    const auto beforeColour = tonvelui::classColour (r.before);
    const float yb = t.scale.y (r.before);
    const juce::Rectangle<float> beforeBar (x0, std::min (yb, zero), bw, std::max (std::abs (zero - yb), 2.0f));
    g.setColour (beforeColour.withAlpha (static_cast<juce::uint8> (0x40)));
    g.fillRect (beforeBar);
    if (bw >= 4.0f)
    {
        g.setColour (beforeColour.withAlpha (static_cast<juce::uint8> (0xb2)));
        g.drawRect (beforeBar, 1.0f);
    }

    const float aw = std::max (0.55f * bw, 1.0f);
    const float ya = t.scale.y (r.after);
    g.setColour (tonvelui::classColour (r.after));
    g.fillRect (juce::Rectangle<float> (cx - aw / 2.0f, std::min (ya, zero), aw, std::max (std::abs (zero - ya), 2.0f)));
}

// Note names in two staggered rows under the chart; a name that would collide is left out.
void drawNoteNames (juce::Graphics& g, const Timeline& t, const Report& report)
{
    const auto& p = ostrelui::pal();
    const auto nameFont = tonvelui::font (10.0f, true);
    float rowEnd[2] = { -1e9f, -1e9f };
    for (const auto& r : report.rows)
    {
        const auto name = tonvelui::noteName (r.note);
        const float tw = static_cast<float> (nameFont.getStringWidth (name)) + 4.0f;
        const float cx = (t.x (r.start) + t.x (r.end)) / 2.0f;
        for (int row = 0; row < 2; ++row)
        {
            if (cx - tw / 2.0f > rowEnd[row])
            {
                text (g, name, { cx - tw / 2.0f, t.bottom + 6.0f + 13.0f * static_cast<float> (row), tw, 14.0f },
                      Just::centred, p.text, nameFont);
                rowEnd[row] = cx + tw / 2.0f + 3.0f;
                break;
            }
        }
    }
}

void drawTimeAxis (juce::Graphics& g, const Timeline& t)
{
    const auto& p = ostrelui::pal();
    const float axisY = t.bottom + 38.0f;
    g.setColour (p.raised);
    g.fillRect (juce::Rectangle<float> (t.area.left, axisY, t.area.width, 1.0f));
    const double step = tickStep (t.seconds, t.area.width, 70.0f);
    for (double time = 0.0; time <= t.seconds + 1e-9; time += step)
    {
        const float x = t.x (time);
        g.setColour (p.raised);
        g.fillRect (juce::Rectangle<float> (x, axisY, 1.0f, 5.0f));
        text (g, clock (time, step), { x - 30.0f, axisY + 6.0f, 60.0f, 16.0f }, Just::centred, p.textDim,
              tonvelui::font (10.0f, false));
    }
}

// Every note of the file along the time axis, on the display's chart, with the
// note names underneath.
void drawTimeline (juce::Graphics& g, const Report& report, juce::Rectangle<float> area)
{
    const auto& p = ostrelui::pal();
    ostrelui::card (g, area);
    g.saveState();
    g.setOrigin (area.getPosition().toInt());
    const Timeline t (report, area.getWidth(), area.getHeight());

    text (g, "EVERY NOTE  (weight vs. target over the whole file)", { 12.0f, 6.0f, 500.0f, 20.0f }, Just::centredLeft,
          p.textDim, tonvelui::font (12.0f, true));
    text (g, "faded = before    solid = after", { t.width - 216.0f, 6.0f, 200.0f, 20.0f }, Just::centredRight,
          p.textDim, tonvelui::font (11.0f, false));

    tonvelui::drawGrid (g, t.width, t.scale);
    for (const auto& r : report.rows)
        drawNoteBars (g, t, r);
    if (report.rows.empty())
        text (g, "No notes were heard in this file.", { 0.0f, t.scale.zeroLine - 40.0f, t.width, 20.0f }, Just::centred,
              p.textDim, tonvelui::font (15.0f, false));
    tonvelui::drawTargetLine (g, t.width, t.scale);

    drawNoteNames (g, t, report);
    drawTimeAxis (g, t);
    g.restoreState();
}

} // namespace

PictureFeed::PictureFeed() : display (std::make_unique<tonvelui::Display>()) {}

PictureFeed::~PictureFeed() = default;

void PictureFeed::add (const tonvel::Frame& frame) { display->take (frame); }

tonvelui::Display& PictureFeed::finish()
{
    display->finish();
    return *display;
}

namespace
{
// The strip says of every pitch what the text says: its judged notes' mean weight
// over the file and the class that mean falls in. The window keeps its own running
// summary, which leans towards the latest notes as a player needs while playing.
void useReportSummary (tonvelui::Display& display, const Report& report)
{
    display.summary.clear();
    for (const auto* list : { &report.loud, &report.weak, &report.balanced })
        for (const auto& p : *list)
        {
            // Where the mean lies within a float's rounding of the band's edge, the
            // drawn value stays on the side the text put it on.
            auto drawn = static_cast<float> (p.before);
            if (tonvel::isLoud (p.before) != tonvel::isLoud (drawn) || tonvel::isWeak (p.before) != tonvel::isWeak (drawn))
                drawn = std::nextafter (drawn, tonvel::isBalanced (p.before) ? 0.0f : 2.0f * drawn);
            display.summary[p.note] = drawn;
        }
}
} // namespace

juce::Image drawPicture (PictureFeed& feed, const Report& report, const PictureText& words, int theme)
{
    const ostrelui::PaletteScope palette (ostrelui::makeTheme (theme));
    tonvelui::Look look;
    look.refresh();

    auto& display = feed.finish();
    useReportSummary (display, report);
    if (report.hasCurve())
        display.setPitchCurve (report.curve);
    // The display outlives this look; it must not keep pointing at it.
    struct Borrowed
    {
        Borrowed (juce::Component& c, juce::LookAndFeel& l) : component (c) { component.setLookAndFeel (&l); }
        ~Borrowed() { component.setLookAndFeel (nullptr); }
        juce::Component& component;
    } borrowed (display, look);
    display.setBounds (0, 0, static_cast<int> (displayWidth), static_cast<int> (displayHeight));

    const float height = headerHeight + displayHeight + gap + timelineHeight + margin;
    juce::Image image (juce::Image::ARGB, static_cast<int> (pictureWidth), static_cast<int> (height), true);
    {
        juce::Graphics g (image);
        const auto& p = ostrelui::pal();
        g.setGradientFill (juce::ColourGradient (p.background.brighter (0.05f), 0.0f, 0.0f, p.background.darker (0.4f),
                                                 0.0f, height, false));
        g.fillAll();

        text (g, "TONVEL", { margin, 14.0f, 140.0f, 30.0f }, Just::centredLeft, p.accent,
              tonvelui::font (25.0f, true).withExtraKerningFactor (0.08f));
        text (g, words.title, { margin + 140.0f, 14.0f, pictureWidth - 2.0f * margin - 140.0f, 30.0f }, Just::centredLeft,
              p.text, tonvelui::font (17.0f, true));
        text (g, words.subtitle, { margin, 44.0f, pictureWidth - 2.0f * margin, 20.0f }, Just::centredLeft, p.textDim,
              tonvelui::font (12.0f, false));

        g.saveState();
        g.setOrigin (juce::Point<int> (static_cast<int> (margin), static_cast<int> (headerHeight)));
        display.paintEntireComponent (g, true);
        g.restoreState();

        drawTimeline (g, report, { margin, headerHeight + displayHeight + gap, displayWidth, timelineHeight });
    }

    return image;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

} // namespace tonvelapp
