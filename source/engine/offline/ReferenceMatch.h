// A reference bass (a stem of a finished record, another take) heard with the
// analysis Tonvel runs on its own input, as a learn pass hears it, and turned into
// a pitch curve: each pitch of the reference as much above or below its average as
// it is there. Off the audio thread: the window's worker, the renderer.
#pragma once

#include "engine/dsp/PitchCurve.h"
#include "engine/offline/Streams.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tonvel
{

// A reference shorter than this says too little about any pitch.
constexpr double minReferenceSeconds = 2.0;

struct ReferenceMatch
{
    enum class Kind
    {
        matched,
        tooShort,
        silent,
        noNotes,     // sound, but no bass note the analysis could judge
        tooFewNotes, // notes, but no pitch with enough of them
        cancelled
    };

    Kind kind = Kind::cancelled;
    PitchCurve curve {};  // matched: the curve, within its range
    int pitches = 0;      // matched: the reference's pitches the curve is made of
    // The reference's overall level and harmonic offset, as a learn pass over it
    // gives them (dB); set when it learned.
    bool learned = false;
    float target = 0.0f;
    double harmOffset = 0.0;
};

// One line for the user on why a reference changed nothing; empty when it matched.
juce::String describe (const ReferenceMatch& match);

// A reference file opened for matching, or why it could not be.
struct ReferenceFile
{
    std::unique_ptr<StreamIn> stream; // null when it could not be opened
    double rate = 0.0;
    juce::int64 length = 0; // samples per channel
    juce::String error;     // one line for the user when stream is null
};

// How a reference file is opened: the checked readers the renderer uses, handed to
// the window by whoever builds it (the window does not read files itself).
using ReferenceOpener = std::function<ReferenceFile (const juce::File&)>;

class OfflineRunner;

// Analyses `length` samples of `input` with `runner` (made for the input's channels at
// its rate, a rate the plug-in analyses at). `progress` hears the share done; `cancel`,
// when set, ends the analysis at the next piece with Kind::cancelled. Throws what the
// stream throws. The runner's processor keeps a timer on the message thread, so a
// worker thread leaves making and ending the runner to the message thread.
ReferenceMatch matchReference (OfflineRunner& runner, StreamIn& input, juce::int64 length,
                               const std::function<void (double)>& progress = {},
                               const std::atomic<bool>* cancel = nullptr);

// The same with a runner of its own, on the message thread (the renderer's).
ReferenceMatch matchReference (StreamIn& input, double rate, juce::int64 length,
                               const std::function<void (double)>& progress = {},
                               const std::atomic<bool>* cancel = nullptr);

} // namespace tonvel
