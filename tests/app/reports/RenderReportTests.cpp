// The per-note report must describe exactly the notes the plug-in's frames carry.

#include "AppHarness.h"
#include "DrainFrames.h"
#include "Signals.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace apptest;

namespace
{

// Sums up one run of valid frames that share a serial: frames counts them, while note and before
// end up holding the values of the run's last frame.
struct ExpectedNote
{
    int serial = 0;
    int note = -1;
    int frames = 0;
    float before = 0.0f;
};

// The frames a host would get for this input: the plug-in with its defaults, in
// blocks of 512, with the file followed by silence as the renderer flushes it.
std::vector<ExpectedNote> notesFromFrames (const std::vector<float>& x, double rate)
{
    TonvelProcessor p;
    constexpr int block = 512;
    p.setPlayConfigDetails (1, 1, rate, block);
    // prepareToPlay() has to come before getLatencySamples(), so that the latency read is the one
    // for this rate and block size.
    p.prepareToPlay (rate, block);
    // The plug-in's output lags its input by the latency, so that many extra samples are needed to
    // bring out the frames of the last notes. The loop runs whole blocks only: a total of 1000
    // samples would give two blocks, 1024 samples.
    const auto total = x.size() + static_cast<size_t> (p.getLatencySamples());

    std::vector<ExpectedNote> notes;
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < total; pos += block)
    {
        // The buffer is reused and processBlock() writes into it, so old output has to go before
        // the next input. Samples past the end of x stay zero and form the silence that flushes
        // the last notes.
        buffer.clear();
        for (size_t i = 0; i < block && pos + i < x.size(); ++i)
            buffer.setSample (0, static_cast<int> (i), x[pos + i]);
        p.processBlock (buffer, midi);

        drainFrames (p, [&notes] (const tonvel::Frame& f) {
            // Frames without a note are skipped and do not close the current one, so a short
            // dropout within one serial does not split it in two.
            if (! f.valid)
                return;
            // Only the last entry is compared, which relies on frames arriving in order. The count
            // starts at 0 because the push is followed by the same increment that later frames
            // get.
            if (notes.empty() || notes.back().serial != f.serial)
                notes.push_back ({ f.serial, f.note, 0, 0.0f });
            // Overwritten on each valid frame, so the last estimate wins; the report's rows are
            // expected to settle on the same values.
            notes.back().note = f.note;
            notes.back().before = f.before;
            ++notes.back().frames;
        });
    }
    return notes;
}

std::vector<float> shortFixture (double rate)
{
    // Five notes, one of them short, with gaps: E1 loud, A1, a 60 ms D2, G1 weak, E2.
    return testsig::bassLine ({ { 28, -16.0, 0.40, 0.10 },
                                { 33, -22.0, 0.35, 0.05 },
                                { 38, -20.0, 0.06, 0.10 },
                                { 31, -28.0, 0.40, 0.10 },
                                { 40, -21.0, 0.30, 0.30 } },
                              rate);
}

} // namespace

TEST (RenderReport, RowsMatchTheFramesNotesInJsonAndCsv)
{
    const double rate = 48000.0;
    const auto x = shortFixture (rate);
    const auto expected = notesFromFrames (x, rate);
    // Four of the fixture's five notes are enough, so the test does not hang on the 60 ms D2 being
    // found. It also keeps the comparison below from passing on two empty lists.
    ASSERT_GE (expected.size(), 4u) << "the fixture should give several notes";

    TempDir tmp;
    const auto in = tmp.file ("in.wav");
    // The expected notes were computed straight from x, so the file has to carry samples close
    // enough to x to give the same frames.
    writeAudio (in, { rate, 32, true, { x } });

    // This run goes without --quiet because the printed table in its output is checked at the end
    // of the test.
    const auto run = runRender ({ in.getFullPathName(), tmp.file ("out.wav").getFullPathName(), "--report",
                                  tmp.file ("notes.json").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto runCsv = runRender ({ in.getFullPathName(), tmp.file ("out2.wav").getFullPathName(), "--report",
                                     tmp.file ("notes.csv").getFullPathName(), "--quiet" });
    ASSERT_EQ (runCsv.exitCode, 0) << runCsv.output;

    const auto json = juce::JSON::parse (tmp.file ("notes.json").loadFileAsString());
    // getArray() returns null if the field is missing or not an array, so the check after it must
    // stop the test before rows is used.
    const auto* rows = json["notes"].getArray();
    ASSERT_NE (rows, nullptr) << "no notes array";
    juce::StringArray csv;
    // Without trimEnd() a final line break would add an empty last line and the row count below
    // would be one too high.
    csv.addLines (tmp.file ("notes.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (csv[0], "serial,start_s,end_s,note,midi,freq_hz,before_db,after_db,correction_db,target_db,frames");

    // Both sizes are asserted, not just expected, because the loop indexes both reports by the
    // position in expected.
    ASSERT_EQ (static_cast<size_t> (rows->size()), expected.size());
    ASSERT_EQ (static_cast<size_t> (csv.size() - 1), expected.size());

    const double seconds = static_cast<double> (x.size()) / rate;
    double previousEnd = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        const auto& e = expected[i];
        const auto& row = (*rows)[static_cast<int> (i)];
        // The last argument puts middle C in octave 4, so note 28 is named E1.
        const auto name = juce::MidiMessage::getMidiNoteName (e.note, true, true, 4);
        EXPECT_EQ (static_cast<int> (row["serial"]), e.serial);
        EXPECT_EQ (row["note"].toString(), name);
        EXPECT_EQ (static_cast<int> (row["midi"]), e.note);
        EXPECT_EQ (static_cast<int> (row["frames"]), e.frames);
        // A figure rounded to two decimals can be off by 0.005, which the tolerance just covers.
        EXPECT_NEAR (static_cast<double> (row["before_db"]), e.before, 0.006);

        // Times lie in the input's timeline, in order, and span the note's frames.
        const double start = row["start_s"], end = row["end_s"];
        EXPECT_GE (start, previousEnd - 1e-9);
        // Ten frames should span 50 ms; start and end together may be off by about one hop.
        EXPECT_NEAR (end - start, e.frames * 0.005, 0.0051 + 1e-6) << "one 5 ms hop per frame";
        // Frames that come out during the flush must still be placed within the input, not after
        // it.
        EXPECT_LE (end, seconds + 1e-9);
        previousEnd = end;

        // Row i is line i + 1, below the header. Fields 0, 3 and 10 are serial, note and frames in
        // the header checked above.
        const auto fields = juce::StringArray::fromTokens (csv[static_cast<int> (i) + 1], ",", "");
        EXPECT_EQ (fields[0].getIntValue(), e.serial);
        EXPECT_EQ (fields[3], name);
        EXPECT_EQ (fields[10].getIntValue(), e.frames);
    }

    // The table lists the same notes.
    for (const auto& e : expected)
        EXPECT_TRUE (run.output.contains (juce::MidiMessage::getMidiNoteName (e.note, true, true, 4))) << run.output;
}

// The notes of the first E1 start after the fixture's onset and before its end.
TEST (RenderReport, NoteTimesFollowTheInputEvenWithKeptLatency)
{
    const double rate = 44100.0;
    const auto x = shortFixture (rate);
    TempDir tmp;
    const auto in = tmp.file ("in.wav");
    writeAudio (in, { rate, 24, false, { x } });

    for (const bool keep : { false, true })
    {
        // Both runs share one folder, so they get their own file names; a report left by the first
        // run cannot stand in for the second's.
        const auto report = tmp.file (keep ? "kept.json" : "aligned.json");
        juce::StringArray args { in.getFullPathName(), tmp.file (keep ? "kept.wav" : "aligned.wav").getFullPathName(),
                                 "--report", report.getFullPathName(), "--quiet" };
        if (keep)
            args.add ("--keep-latency");
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto json = juce::JSON::parse (report.loadFileAsString());
        ASSERT_TRUE (json["notes"].isArray());
        const auto first = json["notes"][0];
        EXPECT_EQ (first["note"].toString(), "E1");
        // Detection needs a few hops, never a whole latency's worth.
        EXPECT_GT (static_cast<double> (first["start_s"]), 0.0);
        // 0.08 s is 16 hops of 5 ms. The same bounds hold with and without --keep-latency, since
        // the option may move the audio but not the reported times.
        EXPECT_LT (static_cast<double> (first["start_s"]), 0.08);
        // The first E1 is 0.40 s long and a 0.10 s gap follows it, so the latest end allowed, 0.48
        // s, still lies before the A1.
        EXPECT_NEAR (static_cast<double> (first["end_s"]), 0.40, 0.08);
    }
}
