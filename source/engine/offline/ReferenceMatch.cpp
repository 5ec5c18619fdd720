/*
 * Learns a target, a harmonic offset and a per-pitch curve from a reference recording by putting
 * it through the runner's learn pass. matchReference turns away short input, lets PeakTap listen
 * in on the reads, then builds the curve from the per-pitch sums the pass left in the engine.
 * Unusable material and cancelling come back as the match's kind, which describe puts into words;
 * errors from the streams or the runner pass through as exceptions.
 */
#include "engine/offline/ReferenceMatch.h"

#include "engine/offline/OfflineRunner.h"

#include <algorithm>
#include <cmath>

namespace tonvel
{

namespace
{
// Thrown from the progress callback to unwind the learn pass, as the callback has no return value
// to stop it with. Its own type keeps it apart from real errors.
struct Cancelled
{
};

// The reference as the runner reads it, with its loudest sample noted, so that a
// silent file is told apart from one without bass notes.
class PeakTap final : public StreamIn
{
public:
    explicit PeakTap (StreamIn& in) : inner (in) {}
    int channelCount() const override { return inner.channelCount(); }
    juce::int64 read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 pos, int n) override
    {
        const auto bad = inner.read (dest, destStart, pos, n);
        // Measures just the n samples this call delivered, since the rest of the buffer may hold
        // older audio. Load and store need not be one atomic step, with a single thread writing.
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            peak.store (std::max (peak.load(), dest.getMagnitude (ch, destStart, n)));
        return bad;
    }
    std::atomic<float> peak { 0.0f }; // written on the runner's file thread

private:
    StreamIn& inner;
};
} // namespace

juce::String describe (const ReferenceMatch& match)
{
    switch (match.kind)
    {
        case ReferenceMatch::Kind::matched:
            return {};
        case ReferenceMatch::Kind::tooShort:
            return "The reference is too short: it needs at least " + juce::String (minReferenceSeconds, 0)
                   + " seconds of bass.";
        case ReferenceMatch::Kind::silent:
            return "The reference is silent.";
        case ReferenceMatch::Kind::noNotes:
            return "No bass notes were heard in the reference.";
        case ReferenceMatch::Kind::tooFewNotes:
            return "The reference plays no pitch " + juce::String (minReferenceNotes)
                   + " times or more: too few notes to match.";
        case ReferenceMatch::Kind::cancelled:
            return "The reference's analysis was cancelled.";
    }
    return {};
}

ReferenceMatch matchReference (StreamIn& input, double rate, juce::int64 length,
                               const std::function<void (double)>& progress, const std::atomic<bool>* cancel)
{
    // This runner lasts for the call only, so the target that learn sets on its processor goes
    // with it; the overload below leaves that change on the caller's runner.
    OfflineRunner runner (input.channelCount(), rate, 512);
    return matchReference (runner, input, length, progress, cancel);
}

ReferenceMatch matchReference (OfflineRunner& runner, StreamIn& input, juce::int64 length,
                               const std::function<void (double)>& progress, const std::atomic<bool>* cancel)
{
    ReferenceMatch match;
    if (static_cast<double> (length) < minReferenceSeconds * runner.sampleRate())
    {
        match.kind = ReferenceMatch::Kind::tooShort;
        return match;
    }

    PeakTap tap (input);
    LearnAnswer answer;
    try
    {
        answer = runner.learn (tap, length, [&] (double done) {
            // Looked at once per chunk, so a cancel takes effect when the current chunk is done.
            if (cancel != nullptr && cancel->load())
                throw Cancelled {};
            if (progress)
                progress (done);
        });
    }
    catch (const Cancelled&)
    {
        match.kind = ReferenceMatch::Kind::cancelled;
        return match;
    }

    if (answer.kind != LearnAnswer::Kind::learned)
    {
        // The file thread has been joined by now, so the peak covers the whole pass. One nonzero
        // sample is enough for noNotes.
        match.kind = tap.peak.load() > 0.0f ? ReferenceMatch::Kind::noNotes : ReferenceMatch::Kind::silent;
        return match;
    }
    // Set before the curve is judged: a match that ends as tooFewNotes still carries a learned
    // target and offset.
    match.learned = true;
    match.target = answer.target;
    match.harmOffset = answer.harmOffset;

    // Each pitch counted once, as the learn pass counts them.
    const auto& core = runner.control().engine();
    PitchWeights weights;
    for (size_t n = 0; n < 128; ++n)
    {
        weights.notes[n] = core.learnCounts[n];
        // A sum of -6 dB over 4 notes gives -1.5 dB; an unplayed pitch keeps its initial mean,
        // avoiding a division by zero.
        if (core.learnCounts[n] > 0)
            weights.meanDb[n] = core.learnSums[n] / core.learnCounts[n];
    }
    match.curve = curveFromReference (weights, match.pitches);
    // Must follow curveFromReference, which fills in pitches.
    match.kind = match.pitches > 0 ? ReferenceMatch::Kind::matched : ReferenceMatch::Kind::tooFewNotes;
    return match;
}

} // namespace tonvel
