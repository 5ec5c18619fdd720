// The plug-in's look-and-feel: the palette copied into the framework's colour
// table, pill-shaped text buttons and glowing rotary knobs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tonvelui
{
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    // Copies the current palette into the colour table; call after every
    // palette change. Buttons and knobs read the palette at each paint anyway.
    void refresh();

    // The toggle state picks the colour; `backgroundColour` is ignored.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace tonvelui
