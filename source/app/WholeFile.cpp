#include "WholeFile.h"

#include "Errors.h"

namespace tonvelapp
{

namespace
{
// Samples read from the file at a time; the engine still runs block by block.
constexpr int readChunk = 65536;

// The processor brought to the file's layout and rate, its settings taken over as
// at the start of a block; the engine state a render would start from.
tonvel::Core preparedCore (TonvelProcessor& p, const StreamFormat& format, int block)
{
    p.setPlayConfigDetails (format.channels, format.channels, format.rate, block);
    if (p.getTotalNumInputChannels() != format.channels)
        throw InternalError ("the plug-in refused a " + std::to_string (format.channels) + "-channel layout");
    p.prepareToPlay (format.rate, block);
    juce::AudioBuffer<float> none (format.channels, 0);
    juce::MidiBuffer midi;
    p.processBlock (none, midi);
    return p.core;
}

PlanKnobs knobsOf (const tonvel::Core& core)
{
    PlanKnobs k;
    k.target = core.target;
    k.autoTarget = core.autoTarget;
    k.harmOffset = core.harmOffset;
    k.fund = core.fund;
    k.harm = core.harm;
    k.groove = core.groove;
    k.maxCorr = core.maxCorr;
    return k;
}
} // namespace

WholeAnalysis analyseWholeFile (Renderer& renderer, AudioInput& input, int block, const PassProgressFn& progress)
{
    juce::ScopedNoDenormals noDenormals;

    const auto& format = input.format();
    tonvel::Core core = preparedCore (renderer.processor, format, block);

    WholeAnalysis whole;
    whole.rate = format.rate;
    whole.latency = core.latency;
    whole.hopSamples = core.decimation * core.hop;
    whole.listenBefore = core.listenBefore;
    whole.knobs = knobsOf (core);

    // As long as a render runs, so that the last note ends in the silence after the
    // file and the frames are the render's.
    const juce::int64 toProcess = input.length() + core.latency;
    const juce::int64 total = (toProcess + block - 1) / block * block;
    const int chunkLength = juce::jmax (1, readChunk / block) * block;

    std::vector<HopFacts> room (static_cast<size_t> (block / whole.hopSamples + 2));
    HopRecorder recorder (core, room.data(), static_cast<int> (room.size()));
    NoteCollector collector (whole.hopSamples, format.rate);

    juce::AudioBuffer<float> chunk (format.channels, chunkLength);
    for (juce::int64 pos = 0; pos < total; pos += chunkLength)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (chunkLength, total - pos));
        whole.nonFinite += input.read (chunk, 0, pos, n);
        float* channels[2] = {};
        for (int offset = 0; offset < n; offset += block)
        {
            for (int c = 0; c < format.channels; ++c)
                channels[c] = chunk.getWritePointer (c, offset);
            recorder.clear();
            tonvel::processSamples (core, channels, format.channels, block, recorder);
            for (int h = 0; h < recorder.size(); ++h)
                collector.add (room[static_cast<size_t> (h)]);
        }
        if (progress)
            progress (static_cast<double> (pos + n) / static_cast<double> (total));
    }

    if (static_cast<juce::int64> (collector.peaks().size()) != total / whole.hopSamples)
        throw InternalError ("analysis hops were lost");

    whole.notes = collector.notes();
    whole.peaks = collector.peaks();

    std::vector<PlanNote> planned;
    planned.reserve (whole.notes.size());
    for (const auto& n : whole.notes)
        planned.push_back ({ n.note, n.fundDb, n.harmDb, n.measures });
    whole.plan = planWholeFile (planned, whole.knobs);
    return whole;
}

void replayPlannedFrames (const WholeAnalysis& whole, const FrameFn& onFrame)
{
    const auto hop = static_cast<juce::int64> (whole.hopSamples);
    const auto& notes = whole.notes;
    size_t i = 0;
    for (size_t k = 0; k < whole.peaks.size(); ++k)
    {
        const auto at = static_cast<long long> (k);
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
            f.before = static_cast<float> (n.fundDb - g.target);
            f.after = static_cast<float> (n.fundDb + g.fundDb - g.target);
            f.gain = static_cast<float> (g.fundDb);
            f.target = static_cast<float> (g.target);
            if (at == n.firstHop)
                tf.startSample = juce::jmin (tf.startSample, static_cast<juce::int64> (n.onset));
        }
        onFrame (tf);
    }
}

juce::String describePlan (const WholeAnalysis& whole)
{
    const auto& plan = whole.plan;
    juce::String line = "Whole file: " + juce::String (whole.notes.size()) + " notes heard, "
                        + juce::String (plan.counted) + " long enough to count; ";
    if (plan.counted == 0 && whole.knobs.autoTarget)
        return line + "nothing to balance against\n";
    return line + "target " + juce::String (plan.target, 1) + " dB" + (whole.knobs.autoTarget ? " (the file's mean)" : "")
           + ", harmonics " + juce::String (plan.harmOffset, 1) + " dB from it\n";
}

} // namespace tonvelapp
