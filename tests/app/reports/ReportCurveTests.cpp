// A report with a pitch curve is the report without one plus each pitch's offset: a
// column, a field, a word in the summary. Without a curve nothing of it shows.

#include "app/reports/Report.h"

#include <gtest/gtest.h>

using namespace tonvelapp;

namespace
{

// Two judged notes, A1 and E1, the second twice as long.
ReportBuilder twoNotes()
{
    ReportBuilder builder (48000.0, 48000);
    // Runs on across both notes, so they follow each other without a gap: A1 covers samples 0 to
    // 2400 and E1 2400 to 7200. A step of 240 samples at 48 kHz is 5 ms.
    long long sample = 0;
    const struct
    {
        int serial, note, frames;
        float before, after;
    } notes[] = { { 1, 33, 10, 4.0f, 1.0f }, { 2, 28, 20, -5.0f, -1.5f } };
    for (const auto& n : notes)
        for (int k = 0; k < n.frames; ++k, sample += 240)
        {
            TimedFrame tf;
            tf.frame.valid = true;
            tf.frame.serial = n.serial;
            tf.frame.note = n.note;
            tf.frame.freq = n.note == 33 ? 55.0f : 41.2f;
            tf.frame.before = n.before;
            tf.frame.after = n.after;
            // Keeps the three figures consistent: -3 dB for A1 and +3.5 dB for E1.
            tf.frame.gain = n.after - n.before;
            tf.frame.target = -20.0f;
            tf.startSample = sample;
            tf.endSample = sample + 240;
            builder.add (tf);
        }
    return builder;
}

juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text.trimEnd());
    return lines;
}

} // namespace

TEST (ReportCurve, TheCurveOnlyAddsEachPitchsOffset)
{
    const auto builder = twoNotes();
    // Indexed by MIDI note number; the braces leave the other pitches at zero.
    tonvel::PitchCurve curve {};
    curve[33] = 2.5f;
    curve[28] = -1.0f;
    // Both reports come from the same builder, so the curve is the only thing that can make them
    // differ.
    const auto flat = builder.report(), curved = builder.report (curve);

    // The formats written before curves existed.
    const auto flatCsv = linesOf (toCsv (flat)), curvedCsv = linesOf (toCsv (curved));
    ASSERT_EQ (flatCsv[0], "serial,start_s,end_s,note,midi,freq_hz,before_db,after_db,correction_db,target_db,frames");
    ASSERT_EQ (linesOf (formatTable (flat))[1], " serial    start      end  note    freq Hz  before   after    corr  target");
    for (const auto& text : { toCsv (flat), toJson (flat), formatTable (flat), formatSummary (flat) })
        EXPECT_FALSE (text.containsIgnoreCase ("offset")) << text;

    // One header and two note rows, which the loop below indexes without further checks.
    ASSERT_EQ (curvedCsv.size(), 3);
    const char* csvOffsets[] = { ",offset_db", ",2.5", ",-1.0" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (curvedCsv[i], flatCsv[i] + csvOffsets[i]);

    const auto flatTable = linesOf (formatTable (flat)), curvedTable = linesOf (formatTable (curved));
    const char* tableOffsets[] = { "  offset", "    +2.5", "    -1.0" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (curvedTable[i + 1], flatTable[i + 1] + tableOffsets[i]);

    const auto json = toJson (curved);
    // The offset closes two kinds of object: the note rows, where it follows frames, and the
    // per-pitch entries, where it follows after_db.
    for (const char* field : { "\"frames\": 10, \"offset_db\": 2.5}", "\"frames\": 20, \"offset_db\": -1.0}",
                               "\"after_db\": 1.00, \"offset_db\": 2.5}", "\"after_db\": -1.50, \"offset_db\": -1.0}" })
        EXPECT_TRUE (json.contains (field)) << field << " in " << json;
    // replace() removes every occurrence, in rows and per-pitch entries alike. What is left must
    // equal the flat report to the letter, so any other change a curve made would show here.
    EXPECT_EQ (json.replace (", \"offset_db\": 2.5", "").replace (", \"offset_db\": -1.0", ""), toJson (flat));

    const auto summary = formatSummary (curved);
    EXPECT_TRUE (summary.contains ("A1 +4.0 -> +1.0 dB (1 note, offset +2.5)")) << summary;
    EXPECT_TRUE (summary.contains ("E1 -5.0 -> -1.5 dB (1 note, offset -1.0)")) << summary;
    EXPECT_EQ (summary.replace (", offset +2.5", "").replace (", offset -1.0", ""), formatSummary (flat));
}
