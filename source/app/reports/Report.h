#pragma once

#include "engine/dsp/PitchCurve.h"
#include "engine/notes/NoteLog.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tonvelapp
{

using tonvel::PitchSummary;
using tonvel::TimedFrame;

// One note of the log, timed in seconds.
struct NoteRow : tonvel::LoggedNote
{
    double start = 0.0; // s, start of the hop that first reported the note
    double end = 0.0;   // s, end of the hop that last reported it
};

struct Report
{
    double rate = 0.0;
    double seconds = 0.0;
    std::vector<NoteRow> rows;       // in order of appearance
    // The pitches by their judged notes' mean weight over the file.
    std::vector<PitchSummary> loud;  // loudest first
    std::vector<PitchSummary> weak;  // weakest first
    std::vector<PitchSummary> balanced;
    // The offset each pitch's target carried (dB). Shown only when not flat, so a
    // report without a curve is the one written before curves existed.
    tonvel::PitchCurve curve {};

    bool hasCurve() const noexcept { return ! tonvel::isFlat (curve); }
};

// Follows analysis frames as they arrive with the note log.
class ReportBuilder
{
public:
    ReportBuilder (double rate, juce::int64 inputLength);

    void add (const TimedFrame& frame);

    // The rows so far with their summary, and the pitch curve their targets carried.
    Report report (const tonvel::PitchCurve& curve = {}) const;

    juce::int64 frames() const noexcept { return frameCount; }
    const tonvel::Frame& lastFrame() const noexcept { return last; }

private:
    tonvel::NoteLog log;
    double rate;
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
