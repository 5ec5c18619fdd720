/*
 * Draws the panel in two parts. What seldom changes, from the background gradients to the knob
 * captions, is painted by paintStill through the `still` layer, under the key that stillKey works
 * out. The header line, the match's progress bar and the auto readout go over it on each paint,
 * from values that the poll and the match leave in members. Whatever moves therefore belongs in
 * paint, and whatever paintStill comes to depend on must also find its way into the key.
 */
#include "editor/Content.h"

#include "editor/DisplayText.h"
#include "kit/Drawing.h"
#include "editor/Font.h"
#include "kit/Theme.h"

#include <algorithm>
#include <cmath>

namespace tonvelui
{

namespace
{
constexpr float pi = 3.14159265358979f;

juce::Font titleFont()
{
    // The title face where the system has it; otherwise the default bold sans-serif.
    static const bool hasTitleFace = juce::Font::findAllTypefaceNames().contains ("Avenir Next");
    // The font list is searched once, on the first call, and the answer is kept for the life of
    // the process.
    const juce::Font f = hasTitleFace ? juce::Font ("Avenir Next", "Bold", 25.0f) : juce::Font (25.0f, juce::Font::bold);
    return f.withExtraKerningFactor (0.08f);
}
} // namespace

juce::int64 Content::stillKey() const
{
    // Unsigned, so the mixing wraps instead of overflowing.
    auto key = static_cast<juce::uint64> (ostrelui::paletteKey());
    // Multiplying before each addition makes the order count: labels a then b turn a key k into
    // 961k + 31a + b, so captions that trade places normally change the key too.
    for (const auto& label : labels)
        key = key * 31u + static_cast<juce::uint64> (label.hashCode64());
    return static_cast<juce::int64> (key);
}

void Content::paint (juce::Graphics& g)
{
    const auto& pal = ostrelui::pal();
    still.draw (g, *this, getLocalBounds(), stillKey(), ostrelui::Layer::Cover::whole,
                [this] (juce::Graphics& sg) { paintStill (sg); });

    g.setColour (pal.accent);
    g.setFont (font (12.0f, false));
    g.drawText (headerLine(), matching() ? matchLineArea : headerLineArea, juce::Justification::centred, true);
    if (matching())
    {
        g.setColour (pal.well);
        g.fillRoundedRectangle (matchBarArea, 1.5f);
        g.setColour (pal.accent);
        // A shownPercent of 40 fills 0.4 of the track. A negative one counts as 0, as in
        // headerLine, so bar and text agree.
        g.fillRoundedRectangle (matchBarArea.withWidth (matchBarArea.getWidth() * (float) std::max (shownPercent, 0) / 100.0f),
                                1.5f);
    }

    // `lastAuto` is the state the last poll saw; repaintReadout repaints the whole panel when it
    // flips, which brings this text up or wipes it.
    if (lastAuto)
    {
        g.setColour (pal.accent);
        g.setFont (font (11.0f, false));
        // The text spans y 722 to 738, within the strip from 710 to 750 that repaintReadout
        // invalidates as the target moves. Outside that strip it would keep stale digits.
        g.drawText ("auto: " + oneDecimal (lastTarget) + " dB", juce::Rectangle<float> ((float) knobColumn (targetKnob), 722.0f, 150.0f, 16.0f),
                    juce::Justification::centred, true);
    }
}

void Content::paintStill (juce::Graphics& g)
{
    const auto& pal = ostrelui::pal();
    const auto bounds = getLocalBounds().toFloat();

    g.setGradientFill (juce::ColourGradient (pal.background.brighter (0.05f), 0.0f, 0.0f,
                                             pal.background.darker (0.4f), 0.0f, 760.0f, false));
    g.fillRect (bounds);

    // A radial gradient: the second point only sets the radius, about 418 units from the centre
    // just above the top edge, where the accent has faded to nothing.
    g.setGradientFill (juce::ColourGradient (pal.accent.withAlpha ((juce::uint8) 0x29), 90.0f, -20.0f,
                                             pal.accent.withAlpha ((juce::uint8) 0x00), 480.0f, 130.0f, true));
    g.fillRect (bounds);

    const juce::Rectangle<float> tile (24.0f, 18.0f, 36.0f, 36.0f);
    juce::Path tilePath;
    tilePath.addRoundedRectangle (tile, 10.0f);
    ostrelui::glow (g, tilePath, pal.accent.withAlpha ((juce::uint8) 0xb2), 1.0f);
    g.setGradientFill (juce::ColourGradient (pal.accent.brighter (0.25f), 24.0f, 18.0f,
                                             pal.accent.darker (0.35f), 60.0f, 54.0f, false));
    g.fillPath (tilePath);

    juce::Path wave;
    wave.startNewSubPath (29.0f, 36.0f);
    // The angle runs to 3 pi, one and a half periods, so the wave starts and ends on its middle
    // line at x 29 and 55, five units inside the tile. The minus sign makes it rise first, as y
    // grows downwards.
    for (int i = 1; i <= 26; ++i)
        wave.lineTo (29.0f + (float) i, 36.0f - 8.0f * std::sin (3.0f * pi * (float) i / 26.0f));
    g.setColour (pal.well);
    g.strokePath (wave, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    juce::AttributedString title;
    title.setJustification (juce::Justification::centredLeft);
    title.append ("TON", titleFont(), pal.text);
    title.append ("VEL", titleFont(), pal.accent);
    juce::TextLayout layout;
    layout.createLayout (title, 260.0f);
    layout.draw (g, { 70.0f, 14.0f, 260.0f, 30.0f });

    g.setColour (pal.textDim);
    g.setFont (juce::Font (9.5f, juce::Font::bold).withExtraKerningFactor (0.22f));
    g.drawText ("ADAPTIVE BASS BALANCER", juce::Rectangle<float> (71.0f, 42.0f, 340.0f, 12.0f),
                juce::Justification::centredLeft, true);

    ostrelui::card (g, { 24.0f, 600.0f, 1052.0f, 146.0f });

    g.setColour (pal.textDim);
    g.setFont (juce::Font (10.0f, juce::Font::bold).withExtraKerningFactor (0.16f));
    // The index of a label is also that of its knob's column, so `labels` must keep the order of
    // the knobs.
    for (std::size_t i = 0; i < labels.size(); ++i)
        g.drawText (labels[i], juce::Rectangle<float> ((float) knobColumn (i), 700.0f, 150.0f, 18.0f),
                    juce::Justification::centred, true);
}

} // namespace tonvelui
