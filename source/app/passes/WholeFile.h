#pragma once

#include "app/passes/Render.h"
#include "app/passes/WholeNotes.h"
#include "app/passes/WholePlan.h"

#include <vector>

namespace tonvelapp
{

// The file heard from end to end before anything is corrected.
struct WholeAnalysis
{
    std::vector<NoteFacts> notes; // in order of appearance
    std::vector<float> peaks;     // input peak of every analysis hop
    int hopSamples = 0;
    int latency = 0;              // samples, the output's delay the processor reports (none in Live)
    double rate = 0.0;
    juce::int64 nonFinite = 0;    // input samples that were not numbers
    tonvel::Core settings;        // the plug-in's, as the analysis took them
    Plan plan;
};

// First pass: the plug-in's own analysis over the whole file, block by block as
// a render with the same block size runs it (the same notes, measurements and
// frames), then the plan of every note's gains from the plug-in's settings.
// Uses the renderer's processor for its settings (parameters, state, learned target).
WholeAnalysis analyseWholeFile (Renderer& renderer);

// The plan of every note's gains from the analysis's notes and its `settings`; again
// after they changed (a pitch curve leaning around the pitches the analysis heard).
void planWhole (WholeAnalysis& whole);

// The analysis frames again, each note's carrying its planned correction and the
// target it was planned against, timed in the input's timeline. A note's first
// frame starts at its onset, where its correction starts.
void replayPlannedFrames (const WholeAnalysis& whole, const FrameFn& onFrame);

// Second pass: the planned corrections through the plug-in's own output path (its
// delay line, smoothers and bells, without the analysis), on the file and on every
// linked stem alike, written aligned as a render writes them (or with the latency
// kept), Listen Before as the processor's settings say. Returns how many samples
// of each linked stem were not numbers.
std::vector<juce::int64> renderPlanned (const WholeAnalysis& whole, Renderer& renderer, AudioOutput* out,
                                        const std::vector<LinkedStem>& linked, bool keepLatency);

// One line for the user: the notes heard and what they were balanced against.
juce::String describePlan (const WholeAnalysis& whole);

} // namespace tonvelapp
