#include "Drawing.h"

#include "Theme.h"

#include <cmath>
#include <vector>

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

// Shadow, body and rim of a card in its own coordinates.
void drawCard (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour panel)
{
    const auto path = cardPath (bounds);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), shadowRadius, shadowOffset).drawForPath (g, path);

    const float top = bounds.getY();
    const float bottom = bounds.getBottom();
    g.setGradientFill (juce::ColourGradient (panel.brighter (0.07f), 0.0f, top, panel.darker (0.18f), 0.0f, bottom, false));
    g.fillPath (path);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x24), 0.0f, top,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0x05), 0.0f, bottom,
                                             false));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

// A card never changes between frames, yet its blurred shadow and its
// gradients cost most of a display paint. So each card is drawn once into an
// image in device pixels and then copied: the copy lands on the same pixel
// grid, so only the antialiased rim outside the body can differ, by a level
// or two of rounding.
class CardImages
{
public:
    void draw (juce::Graphics& g, juce::Rectangle<float> bounds)
    {
        // Everything the shadow can touch.
        const auto area = (cardPath (bounds).getBounds().getSmallestIntegerContainer() + shadowOffset)
                              .expanded (shadowRadius + 1);

        // Device pixels are assumed to lie on whole multiples of the scale from
        // the component's origin, as they do for a window scaled as a whole.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto scaledOrigin = area.getPosition().toFloat() * scale;
        const juce::Point<float> deviceOrigin (std::floor (scaledOrigin.x), std::floor (scaledOrigin.y));

        const Key key { bounds - area.getPosition().toFloat(), scale, scaledOrigin - deviceOrigin, pal().panel };
        const auto* entry = find (key);
        if (entry == nullptr)
            entry = &add (key, area);

        if (scale == 1.0f)
            g.drawImageAt (entry->image, area.getX(), area.getY());
        else
            g.drawImageTransformed (entry->image, juce::AffineTransform::translation (deviceOrigin).scaled (1.0f / scale));
    }

private:
    struct Key
    {
        juce::Rectangle<float> shape; // the card relative to the shadow's area
        float scale;
        juce::Point<float> phase;     // sub-pixel offset of the area on the device
        juce::Colour panel;

        bool operator== (const Key& o) const
        {
            return shape == o.shape && scale == o.scale && phase == o.phase && panel == o.panel;
        }
    };

    struct Entry
    {
        Key key;
        juce::Image image; // in device pixels
    };

    const Entry* find (const Key& key) const
    {
        for (const auto& e : entries)
            if (e.key == key)
                return &e;
        return nullptr;
    }

    const Entry& add (const Key& key, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB,
                           (int) std::ceil ((float) area.getWidth() * key.scale + key.phase.x) + 1,
                           (int) std::ceil ((float) area.getHeight() * key.scale + key.phase.y) + 1, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (key.scale).translated (key.phase));
            drawCard (g, key.shape, key.panel);
        }

        if (entries.size() >= maxEntries)
            entries.erase (entries.begin());
        entries.push_back ({ key, image });
        return entries.back();
    }

    static constexpr std::size_t maxEntries = 16; // the cards of a window at a few scales and themes
    std::vector<Entry> entries;
};
} // namespace

void card (juce::Graphics& g, juce::Rectangle<float> bounds, float)
{
    // Painting happens on the message thread only, so one cache serves every window.
    static CardImages cards;
    cards.draw (g, bounds);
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
