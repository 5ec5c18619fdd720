/*
 * Words a processor's latency and draws it in a pill-shaped badge. The badge holds no processor:
 * it shows the text handed to setLatency, which repaints only on a change.
 */
#include "editor/LiveBadge.h"

#include "editor/Font.h"
#include "kit/Theme.h"

namespace tonvelui
{

juce::String latencyText (const juce::AudioProcessor& processor)
{
    const int samples = processor.getLatencySamples();
    // No samples means no delay at any rate, so this is answered before a rate is needed.
    if (samples == 0)
        return "0 ms";
    const double rate = processor.getSampleRate();
    // The negated test turns away a NaN rate as well as zero and negative ones.
    if (! (rate > 0.0))
        return {};
    // 3840 samples at 48000 Hz give 80 ms; the double factor keeps the division from being an
    // integer one.
    return juce::String (juce::roundToInt (1000.0 * samples / rate)) + " ms";
}

LiveBadge::LiveBadge()
{
    setTooltip ("Live: no look-ahead, so no latency, for playing and monitoring through Tonvel. What it gives up: "
                "each note's first 50 to 100 ms, its attack before its pitch is known, passes nearly as played; "
                "the rest of every note is balanced as with the 80 ms look-ahead. For the stage and monitoring, "
                "not for mixing: switch it off in the gear's menu");
    setLatency ({});
}

void LiveBadge::setLatency (const juce::String& latency)
{
    // The escaped bytes are the middle dot in UTF-8, which fromUTF8 decodes.
    const auto newText = juce::String::fromUTF8 ("LIVE \xc2\xb7 ") + latency;
    if (newText == text)
        return;
    text = newText;
    repaint();
}

void LiveBadge::paint (juce::Graphics& g)
{
    const auto& pal = ostrelui::pal();
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    const float radius = box.getHeight() / 2.0f;
    g.setColour (pal.accent.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (box, radius);
    g.setColour (pal.accent);
    g.drawRoundedRectangle (box, radius, 1.0f);

    // A dot as a recording light has, then the text.
    const float dot = 5.0f;
    // The dot sits at the centre of the pill's round left end; the text's area starts 2 px past
    // its right edge.
    g.fillEllipse (box.getX() + radius - dot / 2.0f, box.getCentreY() - dot / 2.0f, dot, dot);
    g.setFont (font (10.0f, true).withExtraKerningFactor (0.06f));
    g.drawText (text, box.withTrimmedLeft (radius + dot / 2.0f + 2.0f).withTrimmedRight (radius / 2.0f),
                juce::Justification::centred, false);
}

} // namespace tonvelui
