/*
 * Paints the fixed parts of the chart, placing them by the target line's y and the pixels per dB
 * of the Scale passed in. Nothing is kept between calls, and later fills cover earlier ones, so
 * the caller's order decides what lies on top.
 */
#include "editor/Chart.h"

#include "editor/Colours.h"
#include "editor/Font.h"
#include "kit/Theme.h"

namespace tonvelui
{

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Justification j, juce::Colour c,
           const juce::Font& f)
{
    g.setColour (c);
    g.setFont (f);
    g.drawText (s, r, j, false);
}

void drawGrid (juce::Graphics& g, float width, const Scale& s)
{
    const auto& p = ostrelui::pal();

    g.setColour (green.withAlpha (static_cast<juce::uint8> (0x17)));
    g.fillRect (juce::Rectangle<float> (8.0f, s.zeroLine - s.k * tonvel::balancedDb, width - 16.0f,
                                        2.0f * s.k * tonvel::balancedDb));

    for (float v : { -s.range, -s.range / 2.0f, s.range / 2.0f, s.range })
    {
        // y grows downwards, so positive weights are subtracted: at 17 pixels per dB, +3 dB lies
        // 51 pixels above the target line.
        const float y = s.zeroLine - v * s.k;
        g.setColour (p.raised.withAlpha (static_cast<juce::uint8> (0xb2)));
        g.fillRect (juce::Rectangle<float> (48.0f, y, width - 56.0f, 1.0f));
        text (g, (v > 0.0f ? "+" : "") + juce::String (static_cast<int> (v)) + " dB", { 8.0f, y - 10.0f, 40.0f, 20.0f },
              juce::Justification::centredLeft, p.textDim.withAlpha (static_cast<juce::uint8> (0xb2)),
              font (10.0f, false));
    }
}

void drawTargetLine (juce::Graphics& g, float width, const Scale& s)
{
    const auto& p = ostrelui::pal();
    g.setColour (p.text);
    // Starts half its 1.5 pixel height above zeroLine, so the line is centred on it.
    g.fillRect (juce::Rectangle<float> (48.0f, s.zeroLine - 0.75f, width - 56.0f, 1.5f));
    text (g, "TARGET", { width - 76.0f, s.zeroLine - 20.0f, 64.0f, 20.0f }, juce::Justification::centredRight, p.text,
          font (11.0f, true));
}

} // namespace tonvelui
