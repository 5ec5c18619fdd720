// The per-pitch target curve: what an offset does to the sound, how a reference's
// pitches become a curve, and the curve in the saved state.
#include "engine/Control.h"
#include "engine/dsp/PitchCurve.h"
#include "engine/offline/ReferenceMatch.h"
#include "engine/state/StateFormat.h"
#include "HostNotices.h"
#include "ProcessorFixture.h"
#include "Signals.h"
#include "StateBlobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{

// A note and its gap take 0.5 s together, so note k starts at k * 0.5 s.
constexpr double noteSeconds = 0.4, gapSeconds = 0.1;

std::vector<float> renderLine (const std::vector<float>& line, double rate, const tonvel::PitchCurve& curve)
{
    // Each render gets a new processor, so no running level from one render can colour the next.
    auto p = makeProcessor (rate, 1, 512);
    // All of the distance to the target is removed, and nothing is limited, so an
    // offset of x dB moves the note's fundamental by x dB.
    setParam (*p, "fund", 100.0f);
    setParam (*p, "maxcorr", 12.0f);
    tonvel::Control (*p).setPitchCurve (curve);
    return runThrough (*p, { line }, 512)[0];
}

// The fundamental's level (dB) of every note of the line in the processed output,
// measured in the settled middle of the note.
std::vector<double> noteLevels (const std::vector<float>& out, const std::vector<testsig::BassNote>& notes, double rate,
                                int latency)
{
    std::vector<double> levels;
    double at = 0.0;
    for (const auto& n : notes)
    {
        // The window covers 0.15 s to 0.35 s of a 0.4 s note, clear of its start and its end, and
        // is moved by the latency because the output is delayed. Note 2 at 48 kHz with a latency
        // of 3840 starts at 1.15 * 48000 + 3840 = 59040 and is measured over 9600 samples.
        const auto start = static_cast<int> ((at + 0.15) * rate) + latency;
        levels.push_back (testsig::toDb (testsig::amplitudeAt (out, start, static_cast<int> (0.2 * rate),
                                                              testsig::midiToHz (n.midi), rate)));
        // Each note advances the position by its own length and gap, so lines with mixed note
        // lengths stay in step too.
        at += n.seconds + n.gapSeconds;
    }
    return levels;
}

TEST (PitchCurve, AnOffsetMovesItsPitchAloneByItsAmount)
{
    const double rate = 48000.0;
    const auto notes = testsig::unevenLine (3, noteSeconds, gapSeconds);
    const auto line = testsig::bassLine (notes, rate);
    const int latency = makeProcessor (rate, 1)->getLatencySamples();

    tonvel::PitchCurve curve {};
    const int raised = 36, lowered = 40;
    curve[raised] = 3.0f;
    curve[lowered] = -1.5f;
    // The flat render is the baseline. Subtracting it cancels the notes' own levels and the
    // ordinary correction, which leaves the effect of the curve alone.
    const auto flat = noteLevels (renderLine (line, rate, {}), notes, rate, latency);
    const auto curved = noteLevels (renderLine (line, rate, curve), notes, rate, latency);

    // The first round fills the running levels the correction leans on.
    for (size_t k = 14; k < notes.size(); ++k)
    {
        SCOPED_TRACE (testing::Message() << "note " << k << ", pitch " << notes[k].midi);
        const double wanted = notes[k].midi == raised ? 3.0 : notes[k].midi == lowered ? -1.5 : 0.0;
        // Pitches without an offset get a far tighter tolerance, 0.01 dB, so an offset that leaks
        // onto other pitches fails the test.
        EXPECT_NEAR (curved[k] - flat[k], wanted, wanted == 0.0 ? 0.01 : 0.3);
    }
}

TEST (PitchCurve, ReferencePitchesBecomeOffsetsFromTheirMeanInterpolatedAndHeld)
{
    tonvel::PitchWeights w;
    // Pitches 30 and 34 judged (mean -20 dB), 32 heard once only, 40 at the top.
    w.meanDb[30] = -18.0, w.notes[30] = 3;
    // If this single loud note counted, the mean would rise from -20 to -16.25 and every offset
    // would change. Pitch 32 gets its value from its neighbours instead.
    w.meanDb[32] = -5.0, w.notes[32] = 1;
    w.meanDb[34] = -24.0, w.notes[34] = 2;
    w.meanDb[40] = -18.0, w.notes[40] = 4;
    int pitches = 0;
    const auto curve = tonvel::curveFromReference (w, pitches);
    // Pitches 30, 34 and 40 count. Their mean is taken per pitch, (-18 - 24 - 18) / 3 = -20;
    // weighting by the number of notes would give about -19.3.
    EXPECT_EQ (pitches, 3);
    // Pitch 32 lies halfway between +2 at 30 and -4 at 34, hence -1. Pitch 38 lies four sixths of
    // the way from -4 at 34 to +2 at 40, hence 0. Below 30 and above 40 the nearest judged value
    // is held.
    struct Row
    {
        int note;
        float offset;
    };
    // Mean of the judged pitches: -20.
    for (const auto& row : { Row { 0, 2.0f }, Row { 30, 2.0f }, Row { 32, -1.0f }, Row { 34, -4.0f }, Row { 38, 0.0f },
                             Row { 40, 2.0f }, Row { 127, 2.0f } })
        EXPECT_FLOAT_EQ (curve[static_cast<size_t> (row.note)], row.offset) << "note " << row.note;

    tonvel::PitchWeights far;
    // The mean is 0, so the raw offsets are +40 and -40 dB, and both must be cut to the 12 dB
    // limit. Two notes are enough for a pitch to count.
    far.meanDb[30] = 40.0, far.notes[30] = 2;
    far.meanDb[31] = -40.0, far.notes[31] = 2;
    const auto limited = tonvel::curveFromReference (far, pitches);
    EXPECT_EQ (limited[30], 12.0f);
    EXPECT_EQ (limited[31], -12.0f);

    // The count variable still comes from the calls above, so reading 0 shows that it is written
    // even when no pitch could be judged.
    const auto none = tonvel::curveFromReference ({}, pitches);
    EXPECT_EQ (pitches, 0);
    EXPECT_TRUE (tonvel::isFlat (none));
}

TEST (PitchCurve, TiltTurnsAroundTheCentreOfThePlayedRange)
{
    std::array<int, 128> hits {};
    // The centre is halfway between the lowest and the highest played pitch, (28 + 52) / 2 = 40.
    // How often each was played does not matter: a mean weighted by hits would give 44.5.
    hits[28] = 2, hits[40] = 1, hits[52] = 5;
    EXPECT_EQ (tonvel::playedCentre (hits), 40.0);
    // Without hits there is no centre, and -1 says so because it cannot be a pitch.
    EXPECT_EQ (tonvel::playedCentre ({}), -1.0);

    tonvel::PitchCurve curve {};
    curve[52] = 1.0f;
    // The slope is 2 dB per octave around pitch 40, so 46, half an octave up, gets +1 and 28 gets
    // -2. Pitch 127 would get 2 * 87 / 12 = 14.5 and is cut to 12.
    tonvel::addTilt (curve, 2.0, 40.0);
    EXPECT_FLOAT_EQ (curve[40], 0.0f);
    EXPECT_FLOAT_EQ (curve[28], -2.0f);
    EXPECT_FLOAT_EQ (curve[52], 3.0f);   // added to what was there
    EXPECT_FLOAT_EQ (curve[127], 12.0f); // limited
    EXPECT_FLOAT_EQ (curve[46], 1.0f);
}

juce::MemoryBlock stateWithCurve (const juce::String& entries)
{
    auto p = makeProcessor (48000.0, 2);
    const auto blob = blobOf (*p);
    // A fresh processor has a flat curve and writes no PITCH_OFFSETS element, so the one spliced
    // in before the closing tag is the only one in the state.
    const auto text = textOf (blob).replace ("</TONVEL>", "<PITCH_OFFSETS>" + entries + "</PITCH_OFFSETS></TONVEL>");
    return wrapBytes (text.toStdString());
}

TEST (PitchCurveState, OldStatesLoadFlatAndASavedCurveRoundTripsExactly)
{
    auto p = makeProcessor (48000.0, 2);
    const auto fresh = blobOf (*p);
    // This has to hold before the next check means anything: a search in unreadable text would
    // find no PITCH_OFFSETS either.
    ASSERT_TRUE (textOf (fresh).startsWith ("<?xml"));
    EXPECT_EQ (textOf (fresh).indexOf ("PITCH_OFFSETS"), -1) << "a flat curve writes nothing";

    tonvel::PitchCurve curve {};
    // The values lie on the 0.1 dB grid and include both limits and both end pitches, so the curve
    // can be compared exactly after the round trip.
    curve[28] = 2.5f, curve[29] = -0.3f, curve[40] = -12.0f, curve[127] = 12.0f, curve[0] = 0.1f;
    tonvel::Control (*p).setPitchCurve (curve);
    const auto saved = blobOf (*p);
    // The entry for pitch 0 comes first although it was set last, and its value is written as the
    // short 0.1 and not as the longer decimal expansion of the float.
    EXPECT_NE (textOf (saved).indexOf ("<PITCH_OFFSETS><OFFSET note=\"0\" dB=\"0.1\"/>"), -1);

    auto q = makeProcessor (48000.0, 2);
    // The curve is set first so that a load which merely left the old curve alone would fail the
    // flat check.
    tonvel::Control (*q).setPitchCurve (curve); // then an old state over it
    ASSERT_TRUE (restore (*q, fresh.getData(), fresh.getSize()));
    EXPECT_TRUE (tonvel::isFlat (tonvel::Control (*q).pitchCurve()));

    ASSERT_TRUE (restore (*q, saved.getData(), saved.getSize()));
    EXPECT_EQ (tonvel::Control (*q).pitchCurve(), curve);
    EXPECT_EQ (blobOf (*q), saved) << "a restored curve is saved as it was";
    EXPECT_EQ (tonvel::Control (*q).parameterState().copyState().getChildWithName ("PITCH_OFFSETS").isValid(), false)
        << "the curve is not kept among the parameters";
}

TEST (PitchCurveState, HostileEntriesLoadSafely)
{
    // The note is the pitch to look at after loading, and wanted is the offset it must then have.
    struct Row
    {
        const char* name;
        juce::String entries;
        int note;
        float wanted;
    };
    // Values that are not finite numbers become 0, finite ones are limited to 12 dB either way,
    // and 1.234 is rounded to the 0.1 dB grid. Of several entries for a pitch the first wins. In
    // the row of unknown notes pitch 10 is checked, because a lenient number parser would read
    // "1e1" as 10.
    const Row rows[] = {
        { "not a number", "<OFFSET note=\"40\" dB=\"nan\"/>", 40, 0.0f },
        { "infinite", "<OFFSET note=\"40\" dB=\"inf\"/>", 40, 0.0f },
        { "1e308", "<OFFSET note=\"40\" dB=\"1e308\"/>", 40, 12.0f },
        { "out of range below", "<OFFSET note=\"40\" dB=\"-30\"/>", 40, -12.0f },
        { "off the grid", "<OFFSET note=\"40\" dB=\"1.234\"/>", 40, 1.2f },
        { "text", "<OFFSET note=\"40\" dB=\"loud\"/>", 40, 0.0f },
        { "a repeat is skipped", "<OFFSET note=\"40\" dB=\"2\"/><OFFSET note=\"40\" dB=\"5\"/>", 40, 2.0f },
        { "unknown notes are skipped",
          "<OFFSET note=\"128\" dB=\"3\"/><OFFSET note=\"-1\" dB=\"3\"/><OFFSET note=\"4.5\" dB=\"3\"/>"
          "<OFFSET note=\"1e1\" dB=\"3\"/><OFFSET note=\"99999999999\" dB=\"3\"/><OTHER note=\"10\" dB=\"3\"/>",
          10, 0.0f },
        { "too many entries", juce::String::repeatedString ("<OFFSET note=\"41\" dB=\"-2\"/>", 20000), 41, -2.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = makeProcessor (48000.0, 2);
        const auto blob = stateWithCurve (row.entries);
        // Bad entries must not make the whole state fail: it is accepted, and each entry is
        // limited, zeroed or skipped by itself.
        ASSERT_TRUE (restore (*p, blob.getData(), blob.getSize()));
        const auto curve = tonvel::Control (*p).pitchCurve();
        EXPECT_FLOAT_EQ (curve[static_cast<size_t> (row.note)], row.wanted);
        // All 128 pitches are checked, so an entry that lands on some other pitch cannot leave a
        // wild value there.
        for (size_t n = 0; n < 128; ++n)
            EXPECT_TRUE (std::isfinite (curve[n]) && std::abs (curve[n]) <= 12.0f);
        // And the engine still makes sound of it.
        const auto out = runThrough (*p, { testsig::sine (55.0, 0.3, 48000.0, 48000), testsig::silence (48000) }, 512);
        // The silence after the tone is checked as well, since a non-finite value caught in a
        // filter's memory would go on sounding there.
        for (float v : out[0])
            ASSERT_TRUE (std::isfinite (v));
    }
}

} // namespace

namespace
{
// A mono line as the offline runner reads a file.
class LineStream final : public tonvel::StreamIn
{
public:
    explicit LineStream (std::vector<float> s) : samples (std::move (s)) {}
    int channelCount() const override { return 1; }
    juce::int64 read (juce::AudioBuffer<float>& dest, int start, juce::int64 pos, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            const auto at = pos + i;
            // Only channel 0 is filled, to match channelCount(). Reads past the end give zeros;
            // the size is cast to a signed type so that both sides of the comparison are signed.
            dest.setSample (0, start + i, at < static_cast<juce::int64> (samples.size()) ? samples[static_cast<size_t> (at)] : 0.0f);
        }
        return 0;
    }
    juce::int64 length() const { return static_cast<juce::int64> (samples.size()); }

private:
    std::vector<float> samples;
};

tonvel::ReferenceMatch matchLine (const std::vector<float>& line, double rate, const std::atomic<bool>* cancel = nullptr)
{
    // The stream lives only for this call, so the match must be finished with it when it returns.
    // The result comes back by value.
    LineStream stream (line);
    return tonvel::matchReference (stream, rate, stream.length(), {}, cancel);
}

TEST (ReferenceMatch, AReferencesPitchOffsetsBecomeTheCurveAndCarryOntoAFlatLine)
{
    const double rate = 44100.0;
    // The reference: four pitches at known offsets around their mean, 38 not played.
    const std::map<int, double> offsets { { 31, 3.0 }, { 33, -2.0 }, { 36, 0.5 }, { 40, -1.5 } };
    // The offsets add up to zero (3.0 - 2.0 + 0.5 - 1.5), so the mean of the written levels is
    // exactly -16 dB and the curve should show the offsets themselves.
    std::vector<testsig::BassNote> reference;
    // Every pitch is played three times, because a pitch heard only once is not judged.
    for (int round = 0; round < 3; ++round)
        for (const auto& [midi, offset] : offsets)
            reference.push_back ({ midi, -16.0 + offset, noteSeconds, gapSeconds });
    const auto match = matchLine (testsig::bassLine (reference, rate), rate);
    ASSERT_EQ (match.kind, tonvel::ReferenceMatch::Kind::matched) << describe (match);
    EXPECT_EQ (match.pitches, 4);
    EXPECT_NEAR (match.target, -16.0, 0.5);

    for (const auto& [midi, offset] : offsets)
        EXPECT_NEAR (match.curve[static_cast<size_t> (midi)], offset, 0.5) << "pitch " << midi;
    // Pitch 38 is halfway between 0.5 at 36 and -1.5 at 40, which gives -0.5.
    EXPECT_NEAR (match.curve[38], 0.5 + (-1.5 - 0.5) * 2.0 / 4.0, 0.5) << "between 36 and 40";
    // Held values are compared exactly because they are the end pitch's own value, with no
    // arithmetic on the way.
    EXPECT_EQ (match.curve[20], match.curve[31]) << "held below";
    EXPECT_EQ (match.curve[60], match.curve[40]) << "held above";

    // A flat line of the same pitches, rendered with the matched curve, comes out
    // balanced as the reference is.
    std::vector<testsig::BassNote> flat;
    // The line is written at -20 dB and not at the reference's -16, so the test is about the
    // balance between pitches and not the overall level.
    for (int round = 0; round < 3; ++round)
        for (const auto& [midi, offset] : offsets)
            flat.push_back ({ midi, -20.0, noteSeconds, gapSeconds });
    const auto line = testsig::bassLine (flat, rate);
    const int latency = makeProcessor (rate, 1)->getLatencySamples();
    const auto levels = noteLevels (renderLine (line, rate, match.curve), flat, rate, latency);
    std::map<int, double> outputMean;
    // A round is four notes, so starting at 4 leaves two rounds, and each pitch's mean is the sum
    // of two halves.
    for (size_t k = 4; k < flat.size(); ++k) // after the first round
        outputMean[flat[k].midi] += levels[k] / 2.0;
    double mean = 0.0;
    for (const auto& [midi, level] : outputMean)
        mean += level / 4.0;
    // Taking away the mean over the four pitches removes the overall level, so only the balance is
    // compared with the reference.
    for (const auto& [midi, offset] : offsets)
        EXPECT_NEAR (outputMean[midi] - mean, offset, 0.5) << "pitch " << midi << " in the output";
}

TEST (ReferenceMatch, ReferencesThatSayNothingChangeNothingAndSayWhy)
{
    const double rate = 48000.0;
    using Kind = tonvel::ReferenceMatch::Kind;
    struct Row
    {
        const char* name;
        std::vector<float> line;
        Kind kind;
    };
    // A flag that stays false covers the case of a caller who could cancel but does not; the test
    // above passes no flag.
    const std::atomic<bool> no { false };
    // The last row lasts four times 0.6 s, or 2.4 s, against 1.5 s in the first, so it is turned
    // down for its single notes and not for its length.
    const Row rows[] = {
        { "too short", testsig::bassLine ({ { 33, -12.0, 1.0, 0.5 } }, rate), Kind::tooShort },
        { "silent", testsig::silence (static_cast<int> (3 * rate)), Kind::silent },
        { "noise, no bass notes", testsig::noise (static_cast<int> (3 * rate), 7u, 0.3), Kind::noNotes },
        { "every pitch once", testsig::bassLine ({ { 33, -12.0, 0.5, 0.1 }, { 36, -12.0, 0.5, 0.1 }, { 40, -12.0, 0.5, 0.1 },
                                                   { 43, -12.0, 0.5, 0.1 } }, rate),
          Kind::tooFewNotes },
    };
    for (const auto& row : rows)
    {
        const auto match = matchLine (row.line, rate, &no);
        EXPECT_EQ (match.kind, row.kind) << row.name;
        // The curve stays flat on every failure, so applying the result without looking at its
        // kind changes nothing.
        EXPECT_TRUE (tonvel::isFlat (match.curve)) << row.name;
        EXPECT_FALSE (tonvel::describe (match).isEmpty()) << row.name;
    }

    // The flag is set before the match begins, on a line that does contain notes, so the kind can
    // only come from the cancelling.
    const std::atomic<bool> cancel { true };
    const auto line = testsig::bassLine (testsig::unevenLine (1, noteSeconds, gapSeconds), rate);
    EXPECT_EQ (matchLine (line, rate, &cancel).kind, Kind::cancelled);
}

} // namespace

namespace
{
TEST (PitchCurveState, TheHostIsToldWhenTheCurveOrDeltaChanges)
{
    // The listener is declared before the processor and so outlives it, which matters if an
    // assertion leaves the test before removeListener.
    HostNotices listener;
    auto p = makeProcessor (48000.0, 2);
    p->addListener (&listener);
    tonvel::Control control (*p);
    tonvel::PitchCurve curve {};
    curve[40] = 1.5f;
    control.setPitchCurve (curve);
    EXPECT_EQ (listener.state, 1);
    control.setPitchCurve (curve); // no change, nothing to save
    control.setDelta (true);
    control.setDelta (true);
    // One notice came from the curve and one from switching delta on; repeating either call adds
    // none.
    EXPECT_EQ (listener.state, 2);
    control.setPitchCurve ({});
    control.setDelta (false);
    // Going back to a flat curve and switching delta off are changes too, each with its own
    // notice.
    EXPECT_EQ (listener.state, 4);
    p->removeListener (&listener);
}
} // namespace
