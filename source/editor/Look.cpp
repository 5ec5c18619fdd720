#include "editor/Look.h"

#include "kit/Drawing.h"
#include "editor/Font.h"
#include "kit/Layer.h"
#include "kit/Theme.h"

#include <cmath>

namespace tonvelui
{
namespace
{
juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

// Unit vector at angle t, clockwise from 12 o'clock as the slider passes its angles.
juce::Point<float> direction (float t) { return { std::sin (t), -std::cos (t) }; }

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

constexpr int bodyShadowRadius = 10;
const juce::Point<int> bodyShadowOffset { 0, 5 };

// Shadow, body, dish and rim of a knob: the part that does not move with its value.
void drawBody (juce::Graphics& g, const ostrelui::Theme& p, juce::Point<float> centre, float bodyRadius,
               float dishRadius)
{
    juce::Path body;
    body.addEllipse (centre.x - bodyRadius, centre.y - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    juce::DropShadow (withAlphaByte (juce::Colours::black, 0xb0), bodyShadowRadius, bodyShadowOffset).drawForPath (g, body);
    g.setGradientFill (juce::ColourGradient (p.raised.brighter (0.35f), centre.x, centre.y - bodyRadius,
                                             p.raised.darker (0.65f), centre.x, centre.y + bodyRadius, false));
    g.fillPath (body);

    // The dish is dark at the top and light at the bottom: a dent in the body.
    g.setGradientFill (juce::ColourGradient (p.raised.darker (0.35f), centre.x, centre.y - dishRadius,
                                             p.raised.brighter (0.08f), centre.x, centre.y + dishRadius, false));
    g.fillEllipse (centre.x - dishRadius, centre.y - dishRadius, 2.0f * dishRadius, 2.0f * dishRadius);

    g.setColour (withAlphaByte (juce::Colours::white, 0x1f));
    g.drawEllipse (centre.x - bodyRadius + 0.5f, centre.y - bodyRadius + 0.5f,
                   2.0f * bodyRadius - 1.0f, 2.0f * bodyRadius - 1.0f, 1.0f);
}

// Each knob keeps the picture of its body with it, so the picture lives
// exactly as long as the knob and the look itself stays without state.
struct KeptBody : juce::ReferenceCountedObject
{
    ostrelui::Layer layer;
};

ostrelui::Layer& keptBodyOf (juce::Slider& slider)
{
    static const juce::Identifier id { "tonvelKnobBody" };
    auto& props = slider.getProperties();
    if (auto* kept = dynamic_cast<KeptBody*> (props[id].getObject()))
        return kept->layer;
    auto* kept = new KeptBody();
    props.set (id, juce::var (kept));
    return kept->layer;
}
} // namespace

Look::Look() { refresh(); }

Look::~Look() = default;

void Look::refresh()
{
    const auto& p = ostrelui::pal();
    using juce::Slider;
    using juce::ComboBox;
    using juce::PopupMenu;
    using juce::TooltipWindow;
    using juce::AlertWindow;

    setColour (Slider::textBoxTextColourId, p.text);
    setColour (Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (Slider::textBoxBackgroundColourId, p.well);
    setColour (Slider::textBoxHighlightColourId, withAlphaByte (p.accent, 0x66));
    setColour (ComboBox::backgroundColourId, p.panel);
    setColour (ComboBox::outlineColourId, withAlphaByte (juce::Colours::white, 0x21));
    setColour (ComboBox::textColourId, p.text);
    setColour (ComboBox::arrowColourId, p.accent);
    setColour (PopupMenu::backgroundColourId, p.panel);
    setColour (PopupMenu::textColourId, p.text);
    setColour (PopupMenu::headerTextColourId, p.accent);
    setColour (PopupMenu::highlightedBackgroundColourId, p.accent);
    setColour (PopupMenu::highlightedTextColourId, p.well);
    setColour (TooltipWindow::backgroundColourId, p.well);
    setColour (TooltipWindow::textColourId, p.text);
    setColour (TooltipWindow::outlineColourId, withAlphaByte (p.accent, 0x99));
    setColour (AlertWindow::backgroundColourId, p.panel);
    setColour (AlertWindow::textColourId, p.text);
    setColour (juce::Label::textColourId, p.textDim);
}

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                 bool highlighted, bool down)
{
    const auto& p = ostrelui::pal();
    const bool on = button.getToggleState();
    const float w = juce::jmax (0.0f, (float) button.getWidth() - 2.0f);
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 2.0f);

    juce::Path pill;
    pill.addRoundedRectangle (1.0f, 1.0f, w, h, h / 2.0f, h / 2.0f, true, true, true, true);

    auto base = on ? p.accent : p.raised;
    if (highlighted)
        base = base.brighter (0.12f);
    if (down)
        base = base.darker (0.2f);

    juce::Colour top, bottom;
    if (on)
    {
        // Glow first: the fill covers its inner half, leaving only the halo outside.
        ostrelui::glow (g, pill, withAlphaByte (p.accent, 0x99), 1.0f);
        top = base.brighter (0.12f);
        bottom = base.darker (0.18f);
    }
    else
    {
        top = base.brighter (0.1f);
        bottom = base.darker (0.22f);
    }

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 1.0f, bottom, 0.0f, h + 1.0f, false));
    g.fillPath (pill);

    g.setColour (withAlphaByte (juce::Colours::white, 0x21));
    g.strokePath (pill, juce::PathStrokeType (1.0f));
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = ostrelui::pal();
    g.setFont (font (10.5f, true).withExtraKerningFactor (0.06f));
    // Dark text on the lit accent pill, light text on the raised one.
    g.setColour (button.getToggleState() ? p.well : p.text);
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                juce::Justification::centred, false);
}

void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto& p = ostrelui::pal();
    g.setOpacity (1.0f);

    const float w = (float) juce::jmax (0, width - 6);
    const float h = (float) juce::jmax (0, height - 6);
    const float radius = juce::jmin (w, h) / 2.0f;
    const juce::Point<float> centre ((float) x + 3.0f + w / 2.0f, (float) y + 3.0f + h / 2.0f);
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float angle = rotaryStartAngle + sliderPos * span;

    // Scale ticks; the 0.01 rad allowance keeps the tick under the pointer lit
    // despite float rounding of the angle.
    const auto lit = p.accent.withAlpha (0.85f * slider.getAlpha());
    const auto unlit = withAlphaByte (p.textDim, 0x47);
    for (int i = 0; i <= 20; ++i)
    {
        const float t = rotaryStartAngle + (float) i * span / 20.0f;
        const auto d = direction (t);
        g.setColour (t <= angle + 0.01f ? lit : unlit);
        g.drawLine ({ centre + d * (radius - 2.5f), centre + d * radius }, 1.3f);
    }

    // Below R = 15 the inner radii turn negative; such a knob shows its ticks only.
    const float arcRadius = radius - 6.5f;
    const float bodyRadius = radius - 11.5f;
    const float dishRadius = bodyRadius - 3.5f;
    if (dishRadius < 0.0f)
        return;

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (p.well);
    g.strokePath (track, roundStroke (4.5f));

    if (angle > rotaryStartAngle) // a zero-length arc would still leave a round dot
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        ostrelui::glow (g, value, p.accent, 3.5f);
    }

    // The blurred shadow is the dearest part of a knob, so the body is drawn
    // from a kept picture; it lies over the value arc, as drawn directly.
    const float reach = bodyRadius + (float) (bodyShadowRadius + bodyShadowOffset.y) + 2.0f;
    const auto bodyArea = juce::Rectangle<float> (centre.x - reach, centre.y - reach, 2.0f * reach, 2.0f * reach)
                              .getSmallestIntegerContainer();
    const auto geometry = ((((juce::uint64) x * 31u + (juce::uint64) y) * 31u + (juce::uint64) width) * 31u)
                          + (juce::uint64) height;
    const auto key = static_cast<juce::uint64> (ostrelui::paletteKey()) ^ (geometry << 20);
    keptBodyOf (slider).draw (g, slider, bodyArea, static_cast<juce::int64> (key),
                              ostrelui::Layer::Cover::partly,
                              [&] (juce::Graphics& bg) { drawBody (bg, p, centre, bodyRadius, dishRadius); });

    juce::Path pointer;
    pointer.addRoundedRectangle (-1.7f, -(dishRadius - 1.5f), 3.4f, 0.48f * dishRadius, 1.7f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
    ostrelui::glow (g, pointer, p.accent, 0.8f);
    g.setColour (p.accent.brighter (0.5f));
    g.fillPath (pointer);
}
} // namespace tonvelui
