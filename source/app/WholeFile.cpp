/*
 * Balances a file in two passes: the first measures every note, the second applies corrections
 * planned from all of them. analyseWholeFile runs the engine over the input, collects notes and
 * hop peaks, and stores them with the plan in a WholeAnalysis. From that, replayPlannedFrames
 * makes the frames for a report and renderPlanned plays the corrections into the input and its
 * linked stems. Notes and plan gains are matched by index, so their order must stay the same
 * throughout.
 */
#include "app/WholeFile.h"

#include "app/Errors.h"
#include "app/WholeEvents.h"

namespace tonvelapp
{

namespace
{
// Samples read from the file at a time; the engine still runs block by block.
constexpr int readChunk = 65536;

// Called before the first block runs, so the plan gets the settings the pass started with.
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
    // A core held here by value; the pass advances this one. The call also prepares the processor,
    // so hopSamples() is read after it.
    tonvel::Core core = renderer.startingEngine();

    WholeAnalysis whole;
    whole.rate = format.rate;
    whole.latency = core.latency;
    whole.hopSamples = renderer.processor.hopSamples();
    whole.listenBefore = core.listenBefore;
    whole.knobs = knobsOf (core);

    // As long as a render runs, so that the last note ends in the silence after the
    // file and the frames are the render's.
    const juce::int64 toProcess = input.length() + core.latency;
    // Rounded up to whole blocks: 1000 samples in blocks of 512 give 1024.
    const juce::int64 total = (toProcess + block - 1) / block * block;
    // A whole number of blocks, and at least one: blocks of 1000 give chunks of 65000, and a block
    // longer than readChunk is a chunk by itself.
    const int chunkLength = juce::jmax (1, readChunk / block) * block;

    // Hops need not line up with blocks, so a block can finish one more than the division gives. A
    // block of 512 with hops of 240 can finish three, and there is room for four. The recorder
    // keeps a pointer into this vector, so it must not be resized.
    std::vector<HopFacts> room (static_cast<size_t> (block / whole.hopSamples + 2));
    HopRecorder recorder (core, room.data(), static_cast<int> (room.size()));
    NoteCollector collector (whole.hopSamples, format.rate);

    juce::AudioBuffer<float> chunk (format.channels, chunkLength);
    for (juce::int64 pos = 0; pos < total; pos += chunkLength)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (chunkLength, total - pos));
        whole.nonFinite += input.read (chunk, 0, pos, n);
        // Room for two pointers, so the format may have no more than two channels.
        float* channels[2] = {};
        for (int offset = 0; offset < n; offset += block)
        {
            for (int c = 0; c < format.channels; ++c)
                channels[c] = chunk.getWritePointer (c, offset);
            // Emptied for each block, as `room` is sized for the hops of one block only.
            recorder.clear();
            tonvel::processSamples (core, channels, format.channels, block, recorder);
            for (int h = 0; h < recorder.size(); ++h)
                collector.add (room[static_cast<size_t> (h)]);
        }
        if (progress)
            progress (static_cast<double> (pos + n) / static_cast<double> (total));
    }

    // One peak is expected per finished hop, and a partial hop at the end does not count: 1024
    // samples with hops of 240 give 4. A gap would shift every later frame in the replay.
    if (static_cast<juce::int64> (collector.peaks().size()) != total / whole.hopSamples)
        throw InternalError ("analysis hops were lost");

    whole.notes = collector.notes();
    whole.peaks = collector.peaks();

    std::vector<PlanNote> planned;
    planned.reserve (whole.notes.size());
    // Keeps the order of whole.notes, because gains[i] is later read as the correction of
    // notes[i].
    for (const auto& n : whole.notes)
        planned.push_back ({ n.note, n.fundDb, n.harmDb, n.measures });
    whole.plan = planWholeFile (planned, whole.knobs);
    return whole;
}

// Walks the hops and the notes together with one cursor, so notes must be in time order and must
// not overlap. Both firstHop and lastHop belong to the note: one with hops 3 to 7 gives five valid
// frames, and hop 8 moves the cursor on. Hops outside a note carry only the peak and the plan's
// overall target.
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
            // Levels are relative to the note's own target: a fundamental at -18 dB with a target
            // of -20 and a gain of -2 reads +2 before and 0 after.
            f.before = static_cast<float> (n.fundDb - g.target);
            f.after = static_cast<float> (n.fundDb + g.fundDb - g.target);
            f.gain = static_cast<float> (g.fundDb);
            f.target = static_cast<float> (g.target);
            // A note begins before the hop that first reports it, so this frame reaches back to
            // the onset. With hops of 240, first hop 10 and onset 2100, it starts at 2100 instead
            // of 2400; a later onset changes nothing.
            if (at == n.firstHop)
                tf.startSample = juce::jmin (tf.startSample, static_cast<juce::int64> (n.onset));
        }
        onFrame (tf);
    }
}

// Plays one list of events into every path, so the stems get the analysed file's corrections at
// the same samples. Returns the non-finite counts of the linked stems in their given order.
std::vector<juce::int64> renderPlanned (const WholeAnalysis& whole, AudioInput& input, AudioOutput* out,
                                        const std::vector<LinkedStem>& linked, bool keepLatency, int block,
                                        const PassProgressFn& progress)
{
    juce::ScopedNoDenormals noDenormals;

    const auto events = plannedEvents (whole.notes, whole.plan, whole.hopSamples, whole.latency, whole.rate);

    struct Path
    {
        AudioInput* input;
        AudioOutput* output;
        tonvel::Core core;
        juce::AudioBuffer<float> chunk;
        juce::int64 nonFinite = 0;
    };
    const int chunkLength = juce::jmax (1, readChunk / block) * block;
    std::vector<Path> paths;
    // The analysed file is path 0 and stem k is path k + 1; the counts returned at the end rely on
    // this.
    paths.push_back ({ &input, out, {}, {}, 0 });
    for (const auto& stem : linked)
        paths.push_back ({ stem.input, stem.output, {}, {}, 0 });
    for (auto& p : paths)
    {
        // Events are placed by sample number, so a stem with another rate or length would be
        // corrected at the wrong moments.
        if (p.input->format().rate != whole.rate || p.input->length() != input.length())
            throw InternalError (p.input->name() + " does not match the analysed file");
        tonvel::prepareOutput (p.core, whole.rate);
        p.core.listenBefore = whole.listenBefore;
        // Sized by the stem's own channel count, which may differ from the analysed file's.
        p.chunk.setSize (p.input->format().channels, chunkLength);
    }

    // Aligned output drops the first `latency` samples and keeps the input's length. With 1000
    // samples, latency 200 and blocks of 512, both modes run 1536 samples: aligned output keeps
    // 200 to 1199, raw output 0 to 1199.
    const juce::int64 skip = keepLatency ? 0 : whole.latency;
    const juce::int64 length = input.length() + (keepLatency ? whole.latency : 0);
    const juce::int64 total = (skip + length + block - 1) / block * block;
    size_t next = 0; // the first event not yet taken

    for (juce::int64 pos = 0; pos < total; pos += chunkLength)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (chunkLength, total - pos));
        for (auto& p : paths)
            p.nonFinite += p.input->read (p.chunk, 0, pos, n);

        for (int offset = 0; offset < n; offset += block)
        {
            const auto* first = events.data() + next;
            const int count = static_cast<int> (events.size() - next);
            for (auto& p : paths)
            {
                float* channels[2] = {};
                for (int c = 0; c < p.chunk.getNumChannels(); ++c)
                    channels[c] = p.chunk.getWritePointer (c, offset);
                tonvel::playControls (p.core, first, count, channels, p.chunk.getNumChannels(), block);
            }
            // The cursor moves only after all paths have played the block, so each starts from the
            // same event. An event exactly at blockEnd belongs to the next block.
            const juce::int64 blockEnd = pos + offset + block;
            while (next < events.size() && events[next].sample < blockEnd)
                ++next;
        }

        // Output sample pos + i is written at pos + i - skip.
        const juce::int64 from = juce::jmax (pos, skip);
        // Cuts the chunk to the wanted range, leaving out the skipped start and the padding of the
        // last block. A chunk wholly outside it gives to <= from and writes nothing.
        const juce::int64 to = juce::jmin (pos + n, skip + length);
        if (to > from)
            for (auto& p : paths)
                if (p.output != nullptr)
                    p.output->write (p.chunk, static_cast<int> (from - pos), static_cast<int> (to - from));
        if (progress)
            progress (static_cast<double> (pos + n) / static_cast<double> (total));
    }

    std::vector<juce::int64> linkedNonFinite;
    // Starts at 1 because path 0 is the analysed file, whose count is already in whole.nonFinite.
    for (size_t k = 1; k < paths.size(); ++k)
        linkedNonFinite.push_back (paths[k].nonFinite);
    return linkedNonFinite;
}

juce::String describePlan (const WholeAnalysis& whole)
{
    const auto& plan = whole.plan;
    juce::String line = "Whole file: " + juce::String (whole.notes.size()) + " notes heard, "
                        + juce::String (plan.counted) + " long enough to count; ";
    // Without a counted note there is no mean to use as automatic target. A target set by hand is
    // still printed.
    if (plan.counted == 0 && whole.knobs.autoTarget)
        return line + "nothing to balance against\n";
    return line + "target " + juce::String (plan.target, 1) + " dB" + (whole.knobs.autoTarget ? " (the file's mean)" : "")
           + ", harmonics " + juce::String (plan.harmOffset, 1) + " dB from it\n";
}

} // namespace tonvelapp
