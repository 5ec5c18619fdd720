#include "kit/Layer.h"

#include "kit/Theme.h"

#include <cmath>

namespace ostrelui
{
Placement placementOf (juce::Graphics& g, const juce::Component& c)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto* top = c.getTopLevelComponent();
    const auto origin = top->getLocalPoint (&c, juce::Point<float>());
    // The part of the scale that lies outside the component tree: a peer's or
    // a snapshot's own scale.
    const float inTree = origin.getDistanceFrom (top->getLocalPoint (&c, juce::Point<float> (1.0f, 0.0f)));
    const float outside = inTree > 0.0f ? scale / inTree : scale;
    return { scale, origin * outside };
}

juce::int64 paletteKey()
{
    const auto& p = pal();
    juce::uint64 h = 1469598103934665603ull; // FNV-1a
    for (const auto& c : { p.background, p.panel, p.raised, p.well, p.text, p.textDim, p.accent, p.accent2,
                           p.accentDark, p.warn, p.good })
        h = (h ^ c.getARGB()) * 1099511628211ull;
    return (juce::int64) h;
}

void Layer::draw (juce::Graphics& g, const juce::Component& c, juce::Rectangle<int> area, juce::int64 key,
                  Cover cover, const Painter& paint)
{
    const auto place = placementOf (g, c);
    const float s = place.scale;
    const auto topLeft = area.getPosition().toFloat() * s + place.origin;
    const juce::Point<float> device (std::floor (topLeft.x), std::floor (topLeft.y));
    const auto phase = topLeft - device;

    // The same scale reached through different transforms can differ in its
    // last bits; that must not throw the picture away.
    const bool sameScale = std::abs (s - imageScale) <= 1.0e-5f * s;
    const bool samePhase = phase.getDistanceFrom (imagePhase) <= 1.0f / 256.0f;
    if (image.isNull() || key != imageKey || area != imageArea || cover != imageCover || ! sameScale || ! samePhase)
    {
        const int w = (int) std::ceil (phase.x + (float) area.getWidth() * s);
        const int h = (int) std::ceil (phase.y + (float) area.getHeight() * s);
        // Without alpha the copy is a plain copy of pixels, several times
        // cheaper than blending them.
        image = juce::Image (cover == Cover::whole ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, w),
                             juce::jmax (1, h), true);
        {
            juce::Graphics ig (image);
            ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                 .scaled (s)
                                 .translated (phase));
            paint (ig);
        }
        imageKey = key;
        imageArea = area;
        imageScale = s;
        imagePhase = phase;
        imageCover = cover;
        ++renderCount;
    }

    // Back to device pixels, landing on `device`. The renderer copies an image
    // without resampling when its device offset is at most an eighth of a pixel
    // past a whole pixel, so aim a sixteenth past it: rounding can't push it under.
    const float nudge = 1.0f / 16.0f;
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, juce::AffineTransform::translation (device.x - place.origin.x + nudge,
                                                                       device.y - place.origin.y + nudge)
                                       .scaled (1.0f / s));
}

void Layer::reset()
{
    image = {};
}
} // namespace ostrelui
