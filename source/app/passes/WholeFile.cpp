/*
 * Corrects a file in two runs of one renderer's engine: the first has no output and gathers notes
 * and hop peaks, the second plays the planned gains as control events. A WholeAnalysis carries the
 * results between them, so planning can be repeated without hearing the file again. Notes and
 * plan.gains are matched by index, so planWhole must follow a change to the notes before frames
 * are replayed.
 */
#include "app/passes/WholeFile.h"

#include "app/passes/WholeEvents.h"

namespace tonvelapp
{

WholeAnalysis analyseWholeFile (Renderer& renderer)
{
    auto& runner = renderer.engine();
    auto& input = renderer.file();

    WholeAnalysis whole;
    whole.rate = runner.sampleRate();
    whole.latency = renderer.latency();
    whole.hopSamples = runner.hopSamples();

    NoteCollector collector (whole.hopSamples, whole.rate);
    tonvel::RunSetup setup;
    setup.paths = { { &input, nullptr } };
    // As long as a render runs, so that the last note ends in the silence after the
    // file and the frames are the render's.
    setup.length = input.length() + whole.latency;
    // Held by reference, so the collector must outlive the run; it counts hops itself and needs
    // them in order.
    setup.onHop = [&collector] (const tonvel::HopFacts& h, juce::int64) { collector.add (h); };
    setup.progress = renderer.nextPass ("analysing");
    whole.nonFinite = runner.run (setup)[0];
    // Needed before planWhole, which reads its settings from here.
    whole.settings = runner.settings();

    whole.notes = collector.notes();
    whole.peaks = collector.peaks();
    planWhole (whole);
    return whole;
}

void planWhole (WholeAnalysis& whole)
{
    std::vector<PlanNote> planned;
    planned.reserve (whole.notes.size());
    for (const auto& n : whole.notes)
        planned.push_back ({ n.note, n.fundDb, n.harmDb, n.measures });
    whole.plan = planWholeFile (planned, whole.settings);
}

void replayPlannedFrames (const WholeAnalysis& whole, const FrameFn& onFrame)
{
    const auto hop = static_cast<juce::int64> (whole.hopSamples);
    const auto& notes = whole.notes;
    size_t i = 0;
    for (size_t k = 0; k < whole.peaks.size(); ++k)
    {
        const auto at = static_cast<long long> (k);
        // The cursor only moves forward, as the notes are in order. With notes on hops 3 to 5 and
        // 9 to 12, hop 6 moves it to the second, and hops 6 to 8 go out without a note.
        while (i < notes.size() && notes[i].lastHop < at)
            ++i;

        TimedFrame tf;
        tf.startSample = at * hop;
        tf.endSample = tf.startSample + hop;
        auto& f = tf.frame;
        f.peak = whole.peaks[k];
        f.target = static_cast<float> (whole.plan.target);
        if (i < notes.size() && notes[i].firstHop <= at)
        {
            const auto& n = notes[i];
            const auto& g = whole.plan.gains[i];
            f.valid = true;
            f.serial = n.serial;
            f.note = n.note;
            f.freq = n.freq;
            // Levels are relative to the target: a note at -20 dB against -18 with 1.5 dB of gain
            // reads -2 before and -0.5 after.
            f.before = static_cast<float> (n.fundDb - g.target);
            f.after = static_cast<float> (n.fundDb + g.fundDb - g.target);
            f.gain = static_cast<float> (g.fundDb);
            f.target = static_cast<float> (g.target);
            // Confirmation lags the onset. With hops of 480 samples, firstHop 10 and onset 2400,
            // the frame runs from 2400 to 5280 and overlaps those before it.
            if (at == n.firstHop)
                tf.startSample = juce::jmin (tf.startSample, static_cast<juce::int64> (n.onset));
        }
        onFrame (tf);
    }
}

std::vector<juce::int64> renderPlanned (const WholeAnalysis& whole, Renderer& renderer, AudioOutput* out,
                                        const std::vector<LinkedStem>& linked, bool keepLatency)
{
    const auto events = plannedEvents (whole.notes, whole.plan, whole.hopSamples, whole.latency, whole.rate);

    tonvel::RunSetup setup;
    setup.paths = renderer.pathsOf (out, linked);
    setup.planned = &events;
    // With latency 2048 and a file of 100000 samples, 102048 are run either way: the first 2048
    // are dropped, or all are written.
    setup.skip = keepLatency ? 0 : whole.latency;
    setup.written = renderer.file().length() + (keepLatency ? whole.latency : 0);
    setup.length = setup.skip + setup.written;
    setup.progress = renderer.nextPass ("rendering");
    const auto counts = renderer.engine().run (setup);
    // The first count is the file's own; the linked stems' follow.
    return { counts.begin() + 1, counts.end() };
}

juce::String describePlan (const WholeAnalysis& whole)
{
    const auto& plan = whole.plan;
    juce::String line = "Whole file: " + juce::String (whole.notes.size()) + " notes heard, "
                        + juce::String (plan.counted) + " long enough to count; ";
    // Here each note was planned against its own level, so plan.target would mislead.
    if (plan.counted == 0 && whole.settings.autoTarget)
        return line + "nothing to balance against\n";
    return line + "target " + juce::String (plan.target, 1) + " dB" + (whole.settings.autoTarget ? " (the file's mean)" : "")
           + ", harmonics " + juce::String (plan.harmOffset, 1) + " dB from it\n";
}

} // namespace tonvelapp
