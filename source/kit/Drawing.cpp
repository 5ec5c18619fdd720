/*
 * Paints cards and haloed lines straight into the caller's graphics context by filling and
 * stroking paths, the later layers covering the earlier ones. Nothing is kept between calls except
 * the context's own fill, which is left at the last colour or gradient used. A card takes its
 * colour from the palette at the moment it is drawn.
 */
#include "kit/Drawing.h"

#include "kit/Theme.h"

namespace ostrelui
{
namespace
{
constexpr float cardCorner = 12.0f;
constexpr int shadowRadius = 12;
const juce::Point<int> shadowOffset { 0, 4 };

juce::Path cardPath (juce::Rectangle<float> bounds)
{
    juce::Path path;
    path.addRoundedRectangle (bounds, cardCorner);
    return path;
}

// Shadow, body and rim of a card.
void drawCard (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour panel)
{
    const auto path = cardPath (bounds);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), shadowRadius, shadowOffset).drawForPath (g, path);

    const float top = bounds.getY();
    const float bottom = bounds.getBottom();
    // Both gradient points have x = 0, so the shade changes only from top to bottom.
    g.setGradientFill (juce::ColourGradient (panel.brighter (0.07f), 0.0f, top, panel.darker (0.18f), 0.0f, bottom, false));
    g.fillPath (path);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x24), 0.0f, top,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0x05), 0.0f, bottom,
                                             false));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}
} // namespace

void card (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // Drawn afresh each time: callers keep whole pictures of their cards in layers.
    drawCard (g, bounds, pal().panel);
}

void glow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    const auto stroke = [&] (juce::Colour c, float t) {
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // Faintest and widest first, so the full-strength line lands on top. A thickness of 2 gives
    // strokes 9, 5 and 2 wide.
    stroke (colour.withMultipliedAlpha (0.07f), thickness + 7.0f);
    stroke (colour.withMultipliedAlpha (0.16f), thickness + 3.0f);
    stroke (colour, thickness);
}
} // namespace ostrelui
