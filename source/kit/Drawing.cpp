#include "Drawing.h"

#include "Theme.h"

namespace ostrelui
{
void card (juce::Graphics& g, juce::Rectangle<float> bounds, float)
{
    constexpr float radius = 12.0f;

    juce::Path path;
    path.addRoundedRectangle (bounds, radius);

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 12, { 0, 4 })
        .drawForPath (g, path);

    const auto& p = pal();
    const float top = bounds.getY();
    const float bottom = bounds.getBottom();

    g.setGradientFill (juce::ColourGradient (p.panel.brighter (0.07f), 0.0f, top,
                                             p.panel.darker (0.18f), 0.0f, bottom, false));
    g.fillPath (path);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x24), 0.0f, top,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0x05), 0.0f, bottom,
                                             false));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

void glow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    const auto stroke = [&] (juce::Colour c, float t) {
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    stroke (colour.withMultipliedAlpha (0.07f), thickness + 7.0f);
    stroke (colour.withMultipliedAlpha (0.16f), thickness + 3.0f);
    stroke (colour, thickness);
}
} // namespace ostrelui
