/*
 * Paints the analysis of a whole file into one off-screen image. Frames enter a Display through
 * PictureFeed::add in stream order, and the finished Report supplies the notes for the timeline.
 * drawPicture closes the feed, puts the requested theme into the shared palette, paints header,
 * display and timeline from top to bottom, then puts the old palette back. Since the palette is
 * reached by reference through ostrelui::pal(), other code that reads it must not run during the
 * drawing. encodePng turns the result into bytes and leaves storing them to the caller.
 */
#include "app/Picture.h"

#include "editor/Colours.h"
#include "editor/Display.h"
#include "editor/DisplayText.h"
#include "kit/Drawing.h"
#include "editor/Font.h"
#include "editor/Look.h"
#include "kit/Theme.h"

#include <algorithm>
#include <cmath>

namespace tonvelapp
{

namespace
{

// Design sizes of the plug-in window and of the display inside it, in pixels.
constexpr float pictureWidth = 1100.0f;
// Two margins and the display's width make up the picture's width: 24 + 1052 + 24 = 1100. Change
// one and the others have to follow.
constexpr float margin = 24.0f;
constexpr float headerHeight = 72.0f; // where the panel places the display
constexpr float displayWidth = 1052.0f;
constexpr float displayHeight = 518.0f;
constexpr float gap = 16.0f;
constexpr float timelineHeight = 330.0f;

// The panel closes a note after this many frames without one.
constexpr int quietFramesToFinish = 40;

using Just = juce::Justification;

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, Just j, juce::Colour c, const juce::Font& f)
{
    g.setColour (c);
    g.setFont (f);
    // The false turns off shortening with an ellipsis when the string is wider than its box.
    g.drawText (s, r, j, false);
}

// m:ss, or seconds with a decimal when ticks come faster than one a second.
juce::String clock (double seconds, double step)
{
    // With half-second ticks, m:ss would give neighbouring ticks the same label. For longer steps
    // 90 seconds reads 1:30, and there is no hours field, so 3600 reads 60:00.
    if (step < 1.0)
        return juce::String (seconds, 1) + " s";
    const int s = juce::roundToInt (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

// A time step that leaves at least `minPixels` between ticks.
double tickStep (double seconds, float plotWidth, float minPixels)
{
    // The steps rise, so the first that fits is the finest usable one. For 180 s on 912 pixels
    // with a 70 pixel minimum, 10 s gives about 51 pixels and 15 s gives 76, so 15 is chosen.
    for (double step : { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0 })
        if (step / seconds * plotWidth >= minPixels)
            return step;
    // When even an hour is too narrow, a step as long as the file leaves one tick at each end.
    return seconds;
}

// Every note of the file along the time axis: a faded bar from the target line to
// its weight before correction and a solid, narrower one to its weight after,
// with the note names underneath.
void drawTimeline (juce::Graphics& g, const Report& report, juce::Rectangle<float> area)
{
    const auto& p = ostrelui::pal();
    ostrelui::card (g, area);
    // The card was drawn in the caller's coordinates; from here to restoreState everything is
    // measured from its top left corner.
    g.saveState();
    g.setOrigin (area.getPosition().toInt());
    const float w = area.getWidth(), h = area.getHeight();

    text (g, "EVERY NOTE  (weight vs. target over the whole file)", { 12.0f, 6.0f, 500.0f, 20.0f }, Just::centredLeft,
          p.textDim, tonvelui::font (12.0f, true));
    text (g, "faded = before    solid = after", { w - 216.0f, 6.0f, 200.0f, 20.0f }, Just::centredRight, p.textDim,
          tonvelui::font (11.0f, false));

    // Starting from zero gives an empty report the smaller range.
    float m = 0.0f;
    for (const auto& r : report.rows)
        m = std::max ({ m, std::abs (r.before), std::abs (r.after) });
    // A peak of 6.1 dB stays in the 6 dB range and is clamped to its edge; 6.3 dB switches the
    // plot to 12.
    const float range = m > 6.2f ? 12.0f : 6.0f; // the display's two ranges

    const float left = 52.0f, right = w - 88.0f, plotW = right - left; // the display's column area
    const float top = 40.0f, bottom = h - 78.0f;
    // k is pixels per dB. At a height of 330, top is 40, bottom 252 and zero 146, so the 6 dB
    // range gives 106 / 6, about 17.7.
    const float zero = (top + bottom) / 2.0f, k = (bottom - top) / 2.0f / range;
    auto yOf = [&] (float v) { return zero - juce::jlimit (-range, range, v) * k; };
    // The floor keeps the divisions in xOf and tickStep defined for a report of zero length.
    const double seconds = std::max (report.seconds, 1e-3);
    auto xOf = [&] (double t) { return left + static_cast<float> (t / seconds) * plotW; };

    // The tinted band reaches 1 dB to either side of the target.
    g.setColour (tonvelui::green.withAlpha (static_cast<juce::uint8> (0x17)));
    g.fillRect (juce::Rectangle<float> (8.0f, zero - k, w - 16.0f, 2.0f * k));
    for (float v : { -range, -range / 2.0f, range / 2.0f, range })
    {
        const float y = zero - v * k;
        g.setColour (p.raised.withAlpha (static_cast<juce::uint8> (0xb2)));
        g.fillRect (juce::Rectangle<float> (48.0f, y, w - 56.0f, 1.0f));
        text (g, (v > 0.0f ? "+" : "") + juce::String (static_cast<int> (v)) + " dB", { 8.0f, y - 10.0f, 40.0f, 20.0f },
              Just::centredLeft, p.textDim.withAlpha (static_cast<juce::uint8> (0xb2)), tonvelui::font (10.0f, false));
    }

    for (const auto& r : report.rows)
    {
        const float x0 = xOf (r.start), x1 = xOf (r.end);
        // The pixel taken off separates adjoining notes, and the minimum of 1.5 keeps very short
        // ones visible.
        const float bw = std::max (x1 - x0 - 1.0f, 1.5f);
        const float cx = x0 + bw / 2.0f;

        const auto beforeColour = tonvelui::classColour (r.before);
        const float yb = yOf (r.before);
        // At least 2 pixels high, so that a note exactly on target still shows.
        const juce::Rectangle<float> beforeBar (x0, std::min (yb, zero), bw, std::max (std::abs (zero - yb), 2.0f));
        g.setColour (beforeColour.withAlpha (static_cast<juce::uint8> (0x40)));
        g.fillRect (beforeBar);
        // On a narrower bar the two side lines would cover most of the faded fill.
        if (bw >= 4.0f)
        {
            g.setColour (beforeColour.withAlpha (static_cast<juce::uint8> (0xb2)));
            g.drawRect (beforeBar, 1.0f);
        }

        const float aw = std::max (0.55f * bw, 1.0f);
        const float ya = yOf (r.after);
        g.setColour (tonvelui::classColour (r.after));
        g.fillRect (juce::Rectangle<float> (cx - aw / 2.0f, std::min (ya, zero), aw, std::max (std::abs (zero - ya), 2.0f)));
    }

    if (report.rows.empty())
        text (g, "No notes were heard in this file.", { 0.0f, zero - 40.0f, w, 20.0f }, Just::centred, p.textDim,
              tonvelui::font (15.0f, false));

    // Drawn after the bars so that the target line stays on top of them.
    g.setColour (p.text);
    g.fillRect (juce::Rectangle<float> (48.0f, zero - 0.75f, w - 56.0f, 1.5f));
    text (g, "TARGET", { w - 76.0f, zero - 20.0f, 64.0f, 20.0f }, Just::centredRight, p.text, tonvelui::font (11.0f, true));

    // Note names in two staggered rows; a name that would collide is left out.
    const auto nameFont = tonvelui::font (10.0f, true);
    // Far enough left that the first name fits in either row.
    float rowEnd[2] = { -1e9f, -1e9f };
    for (const auto& r : report.rows)
    {
        const auto name = tonvelui::noteName (r.note);
        const float tw = static_cast<float> (nameFont.getStringWidth (name)) + 4.0f;
        const float cx = (xOf (r.start) + xOf (r.end)) / 2.0f;
        for (int row = 0; row < 2; ++row)
        {
            // Say three names with tw = 20 are centred at 100, 112 and 124. The first ends row 0
            // at 113; the second would start at 102 and goes to row 1; the third starts at 114 and
            // returns to row 0.
            if (cx - tw / 2.0f > rowEnd[row])
            {
                text (g, name, { cx - tw / 2.0f, bottom + 6.0f + 13.0f * static_cast<float> (row), tw, 14.0f },
                      Just::centred, p.text, nameFont);
                rowEnd[row] = cx + tw / 2.0f + 3.0f;
                break;
            }
        }
    }

    const float axisY = bottom + 38.0f;
    g.setColour (p.raised);
    g.fillRect (juce::Rectangle<float> (left, axisY, plotW, 1.0f));
    const double step = tickStep (seconds, plotW, 70.0f);
    // The small tolerance keeps rounding in the repeated sum from dropping a tick that falls on
    // the file's end.
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        const float x = xOf (t);
        g.setColour (p.raised);
        g.fillRect (juce::Rectangle<float> (x, axisY, 1.0f, 5.0f));
        text (g, clock (t, step), { x - 30.0f, axisY + 6.0f, 60.0f, 16.0f }, Just::centred, p.textDim, tonvelui::font (10.0f, false));
    }

    g.restoreState();
}

} // namespace

PictureFeed::PictureFeed() : display (std::make_unique<tonvelui::Display>()) {}

PictureFeed::~PictureFeed() = default;

void PictureFeed::add (const tonvel::Frame& frame)
{
    display->push (frame);
    // The test for equality closes the note once, at the 40th invalid frame in a row, however long
    // the silence lasts. A valid frame before that restarts the count.
    if (frame.valid)
        quiet = 0;
    else if (++quiet == quietFramesToFinish)
        display->finish();
}

// Closes a note that was still sounding when the frames ran out. The feed keeps ownership of the
// display, so the reference is good only as long as the feed lives.
tonvelui::Display& PictureFeed::finish()
{
    display->finish();
    return *display;
}

juce::Image drawPicture (PictureFeed& feed, const Report& report, const PictureText& words, int theme)
{
    const auto savedPalette = ostrelui::pal();
    // Replaced before the Look is refreshed and before drawTimeline, which takes its colours from
    // pal() as it draws.
    ostrelui::pal() = ostrelui::makeTheme (theme);
    tonvelui::Look look;
    look.refresh();

    auto& display = feed.finish();
    display.setLookAndFeel (&look);
    display.setBounds (0, 0, static_cast<int> (displayWidth), static_cast<int> (displayHeight));

    // 72 + 518 + 16 + 330 + 24 = 960 pixels.
    const float height = headerHeight + displayHeight + gap + timelineHeight + margin;
    juce::Image image (juce::Image::ARGB, static_cast<int> (pictureWidth), static_cast<int> (height), true);
    {
        // The scope ends the graphics context before the image is returned.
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

        // The component paints from its own top left corner, so the origin moves to the display's
        // place and back again for the timeline.
        g.saveState();
        g.setOrigin (juce::Point<int> (static_cast<int> (margin), static_cast<int> (headerHeight)));
        display.paintEntireComponent (g, true);
        g.restoreState();

        drawTimeline (g, report, { margin, headerHeight + displayHeight + gap, displayWidth, timelineHeight });
    }

    // The Look ends with this function while the display lives on in the feed, so the two are
    // separated first.
    display.setLookAndFeel (nullptr);
    ostrelui::pal() = savedPalette;
    return image;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    // Returns a copy, which outlives the local stream.
    return out.getMemoryBlock();
}

} // namespace tonvelapp
