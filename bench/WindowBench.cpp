// Cost of the window's work on the message thread: a poll with its repaint, and
// whole-window repaints at the default and the largest size.
#include "Theme.h"
#include "TonvelEditor.h"
#include "TonvelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

tonvel::Frame frameOf (int serial, int hop)
{
    tonvel::Frame f;
    f.valid = true;
    f.serial = serial;
    f.note = 28 + serial % 12;
    f.freq = 41.2f + (float) (serial % 12) * 3.0f;
    f.before = (float) (serial % 5) - 2.0f;
    f.after = f.before * 0.3f;
    f.gain = f.after - f.before;
    f.peak = 0.5f * std::exp (-0.01f * (float) hop);
    f.target = -18.0f;
    return f;
}

// An editor whose display holds eight notes, as in normal playing.
struct Fixture
{
    Fixture()
    {
        editor = std::make_unique<TonvelEditor> (proc);
        for (int serial = 1; serial <= 9; ++serial)
            for (int hop = 0; hop < 60; ++hop)
            {
                tonvel::writeFrame (proc.frameFifo, proc.frames, frameOf (serial, hop));
                if (hop % 7 == 0)
                    editor->content.poll();
            }
        editor->content.poll();
    }
    TonvelProcessor proc;
    std::unique_ptr<TonvelEditor> editor;
};

// Seven frames waiting (30 polls a second at 200 hops a second), then the
// display's repaint that the poll asks for, at the default window scale.
void pollWithBacklog (benchmark::State& state)
{
    Fixture fx;
    auto& content = fx.editor->content;
    const float scale = 0.9f;
    juce::Image img (juce::Image::ARGB, juce::roundToInt (1052 * scale), juce::roundToInt (518 * scale), true);
    int serial = 10, hop = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 7; ++i, ++hop)
        {
            if (hop == 60)
                hop = 0, ++serial;
            tonvel::writeFrame (fx.proc.frameFifo, fx.proc.frames, frameOf (serial, hop));
        }
        content.poll();
        juce::Graphics g (img);
        g.addTransform (juce::AffineTransform::scale (scale));
        content.display.paintEntireComponent (g, false);
    }
}

void repaintWindow (benchmark::State& state)
{
    Fixture fx;
    const float scale = (float) state.range (0) / 100.0f;
    fx.editor->setSize (juce::roundToInt (1100 * scale), juce::roundToInt (760 * scale));
    juce::Image img (juce::Image::ARGB, fx.editor->getWidth(), fx.editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        fx.editor->paintEntireComponent (g, false);
    }
}

} // namespace

BENCHMARK (pollWithBacklog)->Unit (benchmark::kMillisecond);
BENCHMARK (repaintWindow)->Arg (90)->Arg (150)->Unit (benchmark::kMillisecond);
