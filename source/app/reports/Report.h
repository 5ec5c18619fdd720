#pragma once

#include "engine/NoteFeed.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tonvelapp
{

using tonvel::TimedFrame;

// One detected note: all valid frames sharing a serial, with the figures of the
// last of them.
struct NoteRow : tonvel::NoteFigures
{
    double start = 0.0; // s, start of the hop that first reported the note
    double end = 0.0;   // s, end of the hop that last reported it
    float target = 0.0f; // dB
    int frames = 0;      // valid frames, one per 5 ms hop
};

// The notes of one pitch that lasted long enough to judge.
struct PitchSummary
{
    int note = -1;
    int count = 0;
    double before = 0.0; // mean, dB
    double after = 0.0;  // mean, dB
};

struct Report
{
    double rate = 0.0;
    double seconds = 0.0;
    std::vector<NoteRow> rows;       // in order of appearance
    std::vector<PitchSummary> loud;  // mean before above +1 dB, loudest first
    std::vector<PitchSummary> weak;  // mean before below -1 dB, weakest first
    std::vector<PitchSummary> balanced;
};

// Folds analysis frames into note rows as they arrive, so that memory follows the
// number of notes rather than the length of the file.
class ReportBuilder
{
public:
    ReportBuilder (double rate, juce::int64 inputLength);

    void add (const TimedFrame& frame);

    // The rows so far with their summary.
    Report report() const;

    juce::int64 frames() const noexcept { return frameCount; }
    const tonvel::Frame& lastFrame() const noexcept { return last; }

private:
    Report partial;
    juce::int64 inputLength;
    juce::int64 frameCount = 0;
    tonvel::Frame last;
};

// Sharps and octave numbers, middle C = C4.
juce::String noteName (int note);

juce::String formatTable (const Report& report);
juce::String formatSummary (const Report& report);
juce::String toCsv (const Report& report);
juce::String toJson (const Report& report);

} // namespace tonvelapp
