/*
 * Gathers analysis frames into a note log and writes the result as a text table, a summary, CSV or
 * JSON. ReportBuilder takes frames one by one through add; report() then copies the log's notes,
 * timed in seconds, and their pitch classes into a plain Report. The four formatters only read
 * that Report, so they can run in any order. Pitch offsets appear only when the report's curve is
 * not flat, and each formatter gets them through offsetOf.
 */
#include "app/reports/Report.h"

#include "editor/DisplayText.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tonvelapp
{

namespace
{

// As the plug-in's display shows them.
juce::String signedDb (double v) { return tonvelui::signedText (v); }

juce::String fixed (double v, int decimals)
{
    // With 3 decimals the limit is 0.0005: -0.0004 becomes 0 and prints as 0.000, while -0.0006 is
    // left alone and rounds to -0.001.
    if (std::abs (v) < 0.5 * std::pow (10.0, -decimals))
        v = 0.0; // no "-0.000"
    return juce::String (v, decimals);
}

// Text appended piece by piece in amortised constant time. A juce::String grows
// by exactly what is appended, so a long report built in one would be copied
// whole for every piece: minutes for an hour of notes.
class TextBuilder
{
public:
    TextBuilder& operator<< (const juce::String& s)
    {
        text.append (s.toRawUTF8(), s.getNumBytesAsUTF8());
        return *this;
    }
    TextBuilder& operator<< (const char* s) { return (text.append (s), *this); }
    // Numbers have overloads for int and size_t only. A double would be ambiguous between them and
    // fail to compile, so it has to go through fixed or signedDb first.
    TextBuilder& operator<< (int v) { return (text.append (std::to_string (v)), *this); }
    TextBuilder& operator<< (size_t v) { return (text.append (std::to_string (v)), *this); }

    juce::String toString() const { return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())); }

private:
    std::string text;
};

juce::String padLeft (const juce::String& s, int width) { return s.paddedLeft (' ', width); }
// Both helpers count characters and never cut. jmax keeps the repeat count from going negative
// when s is already wider than the column; such a text pushes the rest of its line to the right.
juce::String padRight (const juce::String& s, int width) { return s + juce::String::repeatedString (" ", juce::jmax (0, width - s.length())); }

// A pitch's offset, or nothing for a report without a curve.
const float* offsetOf (const Report& report, int note)
{
    // The curve is indexed by MIDI note, so the range check must come before the access. The
    // pointer leads into the report's own curve and is valid only as long as that report.
    if (! report.hasCurve() || note < 0 || note > 127)
        return nullptr;
    return &report.curve[static_cast<size_t> (note)];
}

juce::String jsonPitches (const Report& report, const std::vector<PitchSummary>& list)
{
    juce::StringArray items;
    for (const auto& p : list)
    {
        const auto* offset = offsetOf (report, p.note);
        items.add ("{\"note\": \"" + noteName (p.note) + "\", \"midi\": " + juce::String (p.note) + ", \"count\": "
                   + juce::String (p.count) + ", \"before_db\": " + fixed (p.before, 2) + ", \"after_db\": "
                   + fixed (p.after, 2) + (offset != nullptr ? ", \"offset_db\": " + fixed (*offset, 1) : juce::String())
                   + "}");
    }
    // Separators go only between items, so there is no trailing comma, and an empty list gives [].
    return "[" + items.joinIntoString (", ") + "]";
}

juce::String summaryLine (const Report& report, const char* label, const std::vector<PitchSummary>& list)
{
    // 13 is two more than the longest label, "Often loud:" with 11 characters, so the three lists
    // start in the same column.
    juce::String line = padRight (label, 13);
    if (list.empty())
        return line + "-\n";
    juce::StringArray items;
    for (const auto& p : list)
    {
        const auto* offset = offsetOf (report, p.note);
        items.add (noteName (p.note) + " " + signedDb (p.before) + " -> " + signedDb (p.after) + " dB ("
                   + juce::String (p.count) + (p.count == 1 ? " note" : " notes")
                   + (offset != nullptr ? ", offset " + signedDb (*offset) : juce::String()) + ")");
    }
    return line + items.joinIntoString ("   ") + "\n";
}

} // namespace

juce::String noteName (int note)
{
    if (note < 0 || note > 127)
        return "-";
    // The namespace is needed: a bare noteName would call this function again without end.
    return tonvelui::noteName (note);
}

ReportBuilder::ReportBuilder (double sampleRate, juce::int64 length) : rate (sampleRate), inputLength (length) {}

void ReportBuilder::add (const TimedFrame& tf)
{
    ++frameCount;
    last = tf.frame;
    log.add (tf);
}

// Leaves the log as it is, so it can be called between frames and again later. The curve is only
// stored for the output; no weight or target is recalculated from it.
Report ReportBuilder::report (const tonvel::PitchCurve& curve) const
{
    Report report;
    report.curve = curve;
    report.rate = rate;
    report.seconds = static_cast<double> (inputLength) / rate;

    // Frames of the flushed tail may lie beyond the input; the note still ended in it.
    auto seconds = [&] (juce::int64 sample) { return static_cast<double> (std::min (sample, inputLength)) / rate; };
    const auto& notes = log.notes();
    report.rows.reserve (notes.size());
    for (const auto& n : notes)
    {
        NoteRow row;
        // Assigns the whole LoggedNote part at once, so a field added there reaches the rows
        // without a change here.
        static_cast<tonvel::LoggedNote&> (row) = n;
        row.start = seconds (n.startSample);
        // At 48000 Hz with 480000 samples of input, a note ending at sample 480240 is given 10.0
        // s, not 10.005.
        row.end = seconds (n.endSample);
        report.rows.push_back (row);
    }

    auto classes = tonvel::PitchMeans::of (notes);
    report.loud = std::move (classes.loud);
    report.weak = std::move (classes.weak);
    report.balanced = std::move (classes.balanced);
    return report;
}

juce::String formatTable (const Report& report)
{
    TextBuilder out;
    out << "Notes: " << report.rows.size() << " (weights in dB relative to the target)\n";
    out << " serial    start      end  note    freq Hz  before   after    corr  target"
        << (report.hasCurve() ? "  offset\n" : "\n");
    for (const auto& r : report.rows)
    {
        out << padLeft (juce::String (r.serial), 7) << padLeft (fixed (r.start, 3), 9) << padLeft (fixed (r.end, 3), 9)
            << "  " << padRight (noteName (r.note), 5) << padLeft (fixed (r.freq, 1), 8) << padLeft (signedDb (r.before), 8)
            << padLeft (signedDb (r.after), 8) << padLeft (signedDb (r.gain), 8) << padLeft (fixed (r.target, 1), 8);
        if (const auto* offset = offsetOf (report, r.note))
            out << padLeft (signedDb (*offset), 8);
        out << "\n";
    }
    return out.toString();
}

juce::String formatSummary (const Report& report)
{
    TextBuilder out;
    // Turns frames into milliseconds at 5 ms a frame, so the factor has to follow the analysis hop
    // if that changes.
    out << "Summary, mean weight before -> after, notes of " << tonvel::minJudgedFrames * 5 << " ms or longer:\n";
    out << "  " << summaryLine (report, "Often loud:", report.loud);
    out << "  " << summaryLine (report, "Often weak:", report.weak);
    out << "  " << summaryLine (report, "Balanced:", report.balanced);
    return out.toString();
}

juce::String toCsv (const Report& report)
{
    TextBuilder out;
    // The offset comes last, so the other columns keep their positions with or without a curve.
    // The rows must write their fields in this same order.
    out << "serial,start_s,end_s,note,midi,freq_hz,before_db,after_db,correction_db,target_db,frames"
        << (report.hasCurve() ? ",offset_db\n" : "\n");
    for (const auto& r : report.rows)
    {
        out << r.serial << "," << fixed (r.start, 4) << "," << fixed (r.end, 4) << "," << noteName (r.note) << ","
            << r.note << "," << fixed (r.freq, 2) << "," << fixed (r.before, 2) << "," << fixed (r.after, 2) << ","
            << fixed (r.gain, 2) << "," << fixed (r.target, 2) << "," << r.frames;
        if (const auto* offset = offsetOf (report, r.note))
            out << "," << fixed (*offset, 1);
        out << "\n";
    }
    return out.toString();
}

juce::String toJson (const Report& report)
{
    TextBuilder out;
    out << "{\n  \"sample_rate\": " << fixed (report.rate, 0) << ",\n  \"seconds\": " << fixed (report.seconds, 4)
        << ",\n  \"notes\": [";
    for (size_t i = 0; i < report.rows.size(); ++i)
    {
        const auto& r = report.rows[i];
        // The comma is written before each note but the first, so none is left after the last,
        // which JSON does not allow.
        out << (i == 0 ? "\n" : ",\n") << "    {\"serial\": " << r.serial << ", \"start_s\": " << fixed (r.start, 4)
            << ", \"end_s\": " << fixed (r.end, 4) << ", \"note\": \"" << noteName (r.note) << "\", \"midi\": " << r.note
            << ", \"freq_hz\": " << fixed (r.freq, 2) << ", \"before_db\": " << fixed (r.before, 2)
            << ", \"after_db\": " << fixed (r.after, 2) << ", \"correction_db\": " << fixed (r.gain, 2)
            << ", \"target_db\": " << fixed (r.target, 2) << ", \"frames\": " << r.frames;
        if (const auto* offset = offsetOf (report, r.note))
            out << ", \"offset_db\": " << fixed (*offset, 1);
        out << "}";
    }
    // Without notes the bracket closes on the line that opened it; otherwise it goes on a line of
    // its own.
    out << (report.rows.empty() ? "],\n" : "\n  ],\n");
    out << "  \"summary\": {\n    \"often_loud\": " << jsonPitches (report, report.loud) << ",\n    \"often_weak\": "
        << jsonPitches (report, report.weak) << ",\n    \"balanced\": " << jsonPitches (report, report.balanced)
        << "\n  }\n}\n";
    return out.toString();
}

} // namespace tonvelapp
