#pragma once

#include "engine/dsp/Frame.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tonvelapp
{

// An analysis frame with the input samples its hop covered, [startSample, endSample).
struct TimedFrame
{
    tonvel::Frame frame;
    juce::int64 startSample = 0;
    juce::int64 endSample = 0;
};

// One detected note: all valid frames sharing a serial. Levels are those of the
// note's last valid frame, which averages every measurement of the note.
struct NoteRow
{
    int serial = 0;
    double start = 0.0; // s, start of the hop that first reported the note
    double end = 0.0;   // s, end of the hop that last reported it
    int note = -1;
    float freq = 0.0f;   // Hz
    float before = 0.0f; // dB relative to the target
    float after = 0.0f;  // dB relative to the target
    float gain = 0.0f;   // fundamental correction, dB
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

// Notes shorter than this many frames (40 ms) are blips and stay out of the
// summary, as in the plug-in's display.
constexpr int minJudgedFrames = 8;

// Within this distance of the target (dB) a pitch counts as balanced.
constexpr float balancedDb = 1.0f;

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
