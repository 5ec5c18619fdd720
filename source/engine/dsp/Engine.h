#pragma once

#include "engine/dsp/Core.h"

namespace tonvel
{

// Receives the frame of every analysis hop. Called on the audio thread: must not
// allocate, lock or wait.
struct FrameSink
{
    virtual void publish (const Frame& frame) noexcept = 0;

protected:
    ~FrameSink() = default;
};

// Output delay for host rate fs: 80 ms, in samples.
int latencyFor (double fs) noexcept;

// The delay the output has, host samples: the look-ahead's, or none in Live.
inline int reportedLatency (const Core& core) noexcept { return core.live ? 0 : core.latency; }

// Brings the engine to host rate fs: sizes every buffer, designs the filters and
// clears the audio-side history. What was learned about the notes survives.
// Not for the audio thread (allocates). The harmonic offset is the caller's.
void prepareEngine (Core& core, double fs);

// Brings an output-only core to rate fs: delay line, smoothers and bells as a
// freshly prepared engine has them; no analysis. Not for the audio thread.
void prepareOutput (Core& core, double fs);

// Runs the per-sample loop over one block, in place. channels[0] (and channels[1]
// when numChannels is 2) are read as input and overwritten with the output.
// The parameter snapshot in core must be current. Audio thread; never allocates.
void processSamples (Core& core, float* const* channels, int numChannels, int numSamples,
                     FrameSink& sink) noexcept;

// Puts the analysis hops and the bells' redesigns where they fall for a stream that
// began at timeline sample 0, given the timeline sample of the next input sample
// (negative before the timeline's zero). A passage then gives the same analysis and
// output whatever ran before it. Changes nothing while the stream already sits there,
// so calling it on every block of continuous playback is free of effect.
// Audio thread; never allocates.
void alignToTimeline (Core& core, long long position) noexcept;

// The analysis of processSamples alone, for a run whose output nobody hears (an
// analysis, a learn pass): the same frames, control records and recorded events,
// the channels left as they are and the output path left where it was.
void analyseSamples (Core& core, float* const* channels, int numChannels, int numSamples, FrameSink& sink) noexcept;

// Pushes one control record into the control delay; the record that leaves it
// becomes the one the smoothers follow.
void pushControl (Core& core, const Core::Ctrl& record) noexcept;

// One analysis hop: levels, pitch, note tracking, measurement, control, frame.
void runHop (Core& core, FrameSink& sink) noexcept;

} // namespace tonvel
