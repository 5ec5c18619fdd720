// Pictures that rarely change (backgrounds, cards, grids), kept as images in
// device pixels and copied onto the device pixel grid, so a repaint costs one
// copy instead of gradients, blurs and glyphs, and the copy looks exactly like
// the picture drawn directly. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrelui
{
// Where a component's origin lands on the device, and at what scale. Assumes
// the top-level component is painted at a whole device pixel, as a window's
// peer and a component snapshot paint it.
struct Placement
{
    float scale = 1.0f;
    juce::Point<float> origin;
};

Placement placementOf (juce::Graphics& g, const juce::Component& c);

// A key that changes whenever the current palette does.
juce::int64 paletteKey();

class Layer
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    enum class Cover
    {
        partly, // the picture has transparent parts
        whole   // the picture covers every device pixel it touches, even those the
                // area's edges only cross: it can be kept without alpha and copied
    };

    // Draws `paint`'s picture of `area` (in `c`'s coordinates) from the kept
    // image; paints the image afresh when `key`, the area, the scale or the
    // sub-pixel position on the device changed since it was last painted.
    void draw (juce::Graphics& g, const juce::Component& c, juce::Rectangle<int> area, juce::int64 key,
               Cover cover, const Painter& paint);

    // Forgets the image, so the next draw paints it afresh.
    void reset();

    // How many times the picture has been painted into the image.
    int renders() const noexcept { return renderCount; }

private:
    juce::Image image;
    juce::Rectangle<int> imageArea;
    juce::int64 imageKey = 0;
    float imageScale = 0.0f;
    juce::Point<float> imagePhase;
    Cover imageCover = Cover::partly;
    int renderCount = 0;
};
} // namespace ostrelui
