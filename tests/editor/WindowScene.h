// A window in a known, busy state for pictures, comparisons and benchmarks:
// eight notes of mixed balance, a summary, a pitch curve, a hover box, a status
// message and the auto readout, fed through the processor's frame queue as the
// engine would.
#pragma once

#include "ControlTestAccess.h"
#include "ScopedHome.h"
#include "editor/TonvelEditor.h"
#include "engine/TonvelProcessor.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

namespace scene
{

// Hop `hop` of note `serial`: a plucked peak shape, pitches and balances that
// cycle through loud, weak and balanced.
inline tonvel::Frame noteFrame (int serial, int hop)
{
    tonvel::Frame f;
    f.valid = true;
    f.serial = serial;
    f.note = 28 + (serial * 5) % 12;
    f.freq = 41.2f * std::pow (2.0f, (float) ((serial * 5) % 12) / 12.0f);
    f.before = (float) (serial % 7) * 1.5f - 4.5f;
    f.after = f.before * 0.3f;
    f.gain = f.after - f.before;
    f.peak = (0.3f + 0.05f * (float) (serial % 4)) * std::exp (-0.012f * (float) hop);
    f.target = -18.0f - 0.1f * (float) serial;
    return f;
}

inline tonvel::Frame quietFrame (float peak)
{
    tonvel::Frame f;
    f.peak = peak;
    f.target = -18.0f;
    return f;
}

struct Window
{
    Window()
    {
        editor = std::make_unique<TonvelEditor> (proc);
        auto& content = editor->content;
        tonvel::PitchCurve curve {};
        for (const auto& [note, db] : { std::pair { 28, 1.5f }, { 31, 1.0f }, { 33, -2.0f }, { 36, -0.5f }, { 38, 2.5f },
                                        { 40, -1.2f }, { 43, 0.8f } })
            curve[(size_t) note] = db;
        tonvel::Control (proc).setPitchCurve (curve);
        for (int serial = 1; serial <= 11; ++serial)
        {
            for (int i = 0; i < 6; ++i)
                send (quietFrame (0.02f * (float) (6 - i)));
            const int hops = 40 + (serial * 37) % 110;
            for (int hop = 0; hop < hops; ++hop)
                send (noteFrame (serial, hop));
            content.poll();
        }
        content.display.hover = 5;
        content.status = "Target learned";
        content.statusTicks = std::numeric_limits<int>::max(); // up for as long as anything polls
    }

    void send (const tonvel::Frame& f) { tonvel::ControlTestAccess::audioSide (tonvel::Control (proc)).publish (f); }

    // The window at `scale` of the design size, as the host would size it.
    void setScale (float scale)
    {
        editor->setSize (juce::roundToInt (1100.0f * scale), juce::roundToInt (760.0f * scale));
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    ScopedHome home;
    TonvelProcessor proc;
    std::unique_ptr<TonvelEditor> editor;
};
} // namespace scene
