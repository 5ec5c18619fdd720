// Cost of the window on the message thread: whole-window repaints, and a
// window polled at 30 Hz as a host would run it, painting exactly what the
// poll asked to repaint, while notes arrive and while the room is silent.
#include "WindowScene.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
// Stands in for the host window: collects repaint requests, then paints them
// the way a window's peer does, clipped to the requested region.
struct Peer
{
    // The framework tells a component's cached image about every repaint
    // request that reaches it; this one only writes them down.
    struct Requests : juce::CachedComponentImage
    {
        explicit Requests (Peer& p) : peer (p) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return peer.dirty.add (peer.host.getLocalBounds()), false; }
        bool invalidate (const juce::Rectangle<int>& r) override { return peer.dirty.add (r), false; }
        void releaseResources() override {}
        Peer& peer;
    };

    explicit Peer (TonvelEditor& e) : editor (e)
    {
        host.setBounds (e.getBounds());
        host.addAndMakeVisible (e);
        host.setVisible (true);
        host.setCachedComponentImage (new Requests (*this)); // owned by `host`
        canvas = juce::Image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        dirty.clear();
    }
    ~Peer()
    {
        host.setCachedComponentImage (nullptr);
        host.removeChildComponent (&editor);
    }

    // Returns the number of pixels painted.
    int paintDirty()
    {
        if (dirty.isEmpty())
            return 0;
        int pixels = 0;
        for (const auto& r : dirty)
            pixels += r.getWidth() * r.getHeight();
        juce::Graphics g (canvas);
        g.reduceClipRegion (dirty);
        editor.paintEntireComponent (g, true);
        dirty.clear();
        return pixels;
    }

    TonvelEditor& editor;
    juce::Component host;
    juce::Image canvas;
    juce::RectangleList<int> dirty;
};

float scaleOf (const benchmark::State& state) { return (float) state.range (0) / 100.0f; }

void repaintWindow (benchmark::State& state)
{
    scene::Window w;
    w.setScale (scaleOf (state));
    juce::Image img (juce::Image::ARGB, w.editor->getWidth(), w.editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        w.editor->paintEntireComponent (g, false);
    }
}

// One timer tick: the hops that arrived since the last one (200 a second at
// 30 polls a second: 6 or 7), the poll, and the repaint it asked for. Reports
// the message thread's share of one core at 30 polls a second.
template <typename Hop>
void pollAt30Hz (benchmark::State& state, Hop nextHop)
{
    scene::Window w;
    w.setScale (scaleOf (state));
    Peer peer (*w.editor);
    peer.dirty.add (peer.host.getLocalBounds());
    peer.paintDirty(); // the first paint of the window
    // Settle: the scene's last note closes and the readout catches up.
    for (int i = 0; i < 20; ++i)
    {
        for (int k = 0; k < 7; ++k)
            w.send (nextHop (w));
        w.editor->content.poll();
        peer.paintDirty();
    }

    double seconds = 0.0;
    long long painted = 0, repaints = 0;
    int tick = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const int hops = (tick++ % 3 == 0) ? 6 : 7;
        for (int k = 0; k < hops; ++k)
            w.send (nextHop (w));
        w.editor->content.poll();
        const int pixels = peer.paintDirty();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        painted += pixels;
        repaints += pixels > 0;
    }
    const double polls = (double) state.iterations();
    state.counters["core_pct"] = 100.0 * 30.0 * seconds / polls;
    state.counters["repaints_per_s"] = 30.0 * (double) repaints / polls;
    state.counters["kpixels_per_repaint"] = repaints > 0 ? (double) painted / (double) repaints / 1000.0 : 0.0;
}

void pollWhilePlaying (benchmark::State& state)
{
    int serial = 100, hop = 0;
    pollAt30Hz (state, [&] (scene::Window&) {
        if (hop == 56) // notes of 0.28 s, as in a bass line of eighths at 107 bpm
            hop = 0, ++serial;
        return scene::noteFrame (serial, hop++);
    });
}

void pollWhileSilent (benchmark::State& state)
{
    pollAt30Hz (state, [] (scene::Window& w) {
        auto f = scene::quietFrame (0.0f);
        f.target = w.editor->content.lastTarget;
        return f;
    });
}
} // namespace

BENCHMARK (repaintWindow)->Arg (90)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (pollWhilePlaying)->Arg (90)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (pollWhileSilent)->Arg (90)->Arg (150)->Unit (benchmark::kMillisecond);
