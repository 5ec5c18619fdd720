// Painting cost of the note display, which repaints at up to 30 Hz on the
// message thread of a host that is drawing everything else too.
#include "DisplayFrames.h"
#include "kit/Drawing.h"
#include "kit/Theme.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
float scaleOf (const benchmark::State& state) { return (float) state.range (0) / 100.0f; }

juce::Image canvas (float scale)
{
    return { juce::Image::ARGB, juce::roundToInt (1052 * scale), juce::roundToInt (518 * scale), true };
}

// Eight notes, the summary and the hover box: everything the display can show at once.
void paintFullDisplay (benchmark::State& state)
{
    const float scale = scaleOf (state);
    tonvelui::Display d;
    d.setBounds (0, 0, 1052, 518);
    frames::bassLine (d);
    d.hover = 3;
    auto img = canvas (scale);

    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.addTransform (juce::AffineTransform::scale (scale));
        d.paintEntireComponent (g, false);
    }
}

// The three cards drawn directly: what the display's kept pictures save at
// every repaint, and what painting them afresh costs after a theme or size change.
void paintCards (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto img = canvas (scale);

    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.addTransform (juce::AffineTransform::scale (scale));
        ostrelui::card (g, { 0, 0, 1052, 150 });
        ostrelui::card (g, { 0, 160, 1052, 300 });
        ostrelui::card (g, { 0, 470, 1052, 48 });
    }
}
} // namespace

BENCHMARK (paintFullDisplay)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (paintCards)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
