// A target per pitch on the command line: an offset moves its pitch by its amount
// and no other, in every mode; a reference's balance is matched onto a flat line; a
// tilt leans around the middle of the pitches played; a preset carries the curve.
// Measured on the output with the tests' own windowed transform.

#include "AppHarness.h"
#include "Signals.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace apptest;

namespace
{

constexpr double rate = 48000.0;

// A bass line with its hits' pitches and onsets, to measure them again.
struct Line
{
    static constexpr double noteSeconds = 0.3;
    static constexpr double gapSeconds = 0.06;

    Line (const std::vector<testsig::BassNote>& notes, size_t roundLength, double lineRate = rate)
        : sampleRate (lineRate), firstMeasured (roundLength)
    {
        double t = 0.0;
        for (const auto& n : notes)
        {
            midis.push_back (n.midi);
            onsets.push_back (t);
            t += n.seconds + n.gapSeconds;
        }
        samples = testsig::bassLine (notes, sampleRate);
        samples.resize (samples.size() + static_cast<size_t> (0.3 * sampleRate), 0.0f);
    }

    // Each pitch's mean fundamental level (dB) over its hits from the second round on
    // (in real time the first hits of a pitch pass almost uncorrected), from 130 to
    // 280 ms into each, where a correction that starts with the note's measurement
    // has settled.
    std::map<int, double> pitchLevels (const std::vector<float>& x) const
    {
        std::map<int, std::pair<double, int>> sums;
        for (size_t i = firstMeasured; i < midis.size(); ++i)
        {
            const auto from = static_cast<int> ((onsets[i] + 0.13) * sampleRate);
            const auto length = static_cast<int> (0.15 * sampleRate);
            auto& [sum, count] = sums[midis[i]];
            sum += testsig::toDb (testsig::amplitudeAt (x, from, length, testsig::midiToHz (midis[i]), sampleRate));
            ++count;
        }
        std::map<int, double> levels;
        for (const auto& [midi, s] : sums)
            levels[midi] = s.first / s.second;
        return levels;
    }

    Audio audio (int channels = 1) const { return { sampleRate, 24, false, std::vector<std::vector<float>> (static_cast<size_t> (channels), samples) }; }

    double sampleRate;
    size_t firstMeasured;
    std::vector<int> midis;
    std::vector<double> onsets;
    std::vector<float> samples;
};

// The tests' uneven line: seven pitches from E1 to G2, 11 dB apart at the extremes.
Line unevenLine() { return Line (testsig::unevenLine (4, Line::noteSeconds, Line::gapSeconds), 14); }

// Six pitches from E1 to E2, each `rounds` times, at -20 dB plus its offset.
Line lineWithOffsets (const std::map<int, double>& offsets, int rounds, double lineRate = rate)
{
    std::vector<testsig::BassNote> notes;
    for (int r = 0; r < rounds; ++r)
        for (const auto& [midi, db] : offsets)
            notes.push_back ({ midi, -20.0 + db, Line::noteSeconds, Line::gapSeconds });
    return Line (notes, offsets.size(), lineRate);
}

const std::map<int, double> referenceOffsets { { 28, 3.0 }, { 31, -2.0 }, { 33, 0.0 },
                                               { 36, 1.5 }, { 38, -3.0 }, { 40, 0.5 } };

std::map<int, double> flatOffsets()
{
    auto flat = referenceOffsets;
    for (auto& entry : flat)
        entry.second = 0.0;
    return flat;
}

juce::String path (const TempDir& tmp, const char* name) { return tmp.file (name).getFullPathName(); }

// The curve's value at each pitch of the report's per-pitch summary.
std::map<int, double> summaryOffsets (const juce::File& json)
{
    const auto report = juce::JSON::parse (json.loadFileAsString());
    std::map<int, double> offsets;
    for (const auto* group : { "often_loud", "often_weak", "balanced" })
        if (const auto* list = report["summary"][group].getArray())
            for (const auto& p : *list)
                offsets[static_cast<int> (p["midi"])] = p.hasProperty ("offset_db") ? static_cast<double> (p["offset_db"]) : 1e9;
    return offsets;
}

// How a mode is run and where its measured output lands.
struct Mode
{
    const char* name;
    std::function<juce::StringArray (const TempDir&, const juce::String& out)> args;
    std::function<juce::File (const TempDir&, const juce::String& out)> measured;
};

const std::vector<Mode>& everyMode()
{
    static const std::vector<Mode> modes {
        { "render", [] (const TempDir& t, const juce::String& out) { return juce::StringArray { path (t, "in.wav"), t.file (out).getFullPathName() }; },
          [] (const TempDir& t, const juce::String& out) { return t.file (out); } },
        { "whole file",
          [] (const TempDir& t, const juce::String& out) {
              return juce::StringArray { path (t, "in.wav"), t.file (out).getFullPathName(), "--whole-file" };
          },
          [] (const TempDir& t, const juce::String& out) { return t.file (out); } },
        { "learn",
          [] (const TempDir& t, const juce::String& out) {
              return juce::StringArray { path (t, "in.wav"), t.file (out).getFullPathName(), "--learn" };
          },
          [] (const TempDir& t, const juce::String& out) { return t.file (out); } },
        { "linked stem",
          [] (const TempDir& t, const juce::String& out) {
              return juce::StringArray { path (t, "in.wav"), t.file ("di-" + out).getFullPathName(), "--link",
                                         path (t, "stem.wav"), t.file (out).getFullPathName() };
          },
          [] (const TempDir& t, const juce::String& out) { return t.file (out); } },
        { "batch",
          [] (const TempDir& t, const juce::String& out) {
              t.file (out).createDirectory();
              return juce::StringArray { "--out-dir", t.file (out).getFullPathName(), path (t, "in.wav") };
          },
          [] (const TempDir& t, const juce::String& out) { return t.file (out).getChildFile ("in.wav"); } },
    };
    return modes;
}

} // namespace

// +3 dB on A1 lifts A1's corrected weight by 3 dB and leaves the other pitches where
// they were, whichever way the command runs (balance 100 % and a 12 dB limit, so the
// offset is neither scaled nor limited).
TEST (PitchCurveRender, AnOffsetMovesItsPitchAndNoOtherInEveryMode)
{
    const auto line = unevenLine();
    auto stem = line.audio (2);
    for (auto& v : stem.channels[1])
        v *= 0.5f;
    const juce::StringArray settings { "--fund", "100", "--maxcorr", "12", "--quiet" };

    for (const auto& mode : everyMode())
    {
        SCOPED_TRACE (mode.name);
        TempDir tmp;
        writeAudio (tmp.file ("in.wav"), line.audio());
        writeAudio (tmp.file ("stem.wav"), stem);
        auto plain = mode.args (tmp, "plain.wav");
        plain.addArray (settings);
        auto lifted = mode.args (tmp, "lifted.wav");
        lifted.addArray (settings);
        lifted.addArray ({ "--pitch-offset", "A1=+3" });
        for (const auto& args : { plain, lifted })
        {
            const auto run = runRender (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
        }

        const auto before = readAudio (mode.measured (tmp, "plain.wav")), after = readAudio (mode.measured (tmp, "lifted.wav"));
        ASSERT_EQ (before.length(), line.samples.size());
        ASSERT_EQ (after.channels.size(), before.channels.size());
        for (size_t ch = 0; ch < after.channels.size(); ++ch)
        {
            const auto from = line.pitchLevels (before.channels[ch]), to = line.pitchLevels (after.channels[ch]);
            for (const auto& [midi, level] : from)
                EXPECT_NEAR (to.at (midi) - level, midi == 33 ? 3.0 : 0.0, 0.3) << "pitch " << midi << ", channel " << ch;
        }
    }
}

// A reference whose pitches sit at known offsets from each other, matched onto a line
// that plays every pitch alike: the report and the output follow those offsets.
TEST (PitchCurveRender, AReferencesBalanceIsMatchedOntoAFlatLine)
{
    TempDir tmp;
    // The reference at its own rate and layout: 44.1 kHz stereo.
    writeAudio (tmp.file ("ref.wav"), lineWithOffsets (referenceOffsets, 3, 44100.0).audio (2));
    const auto line = lineWithOffsets (flatOffsets(), 4);
    writeAudio (tmp.file ("in.wav"), line.audio());
    const auto inLevels = line.pitchLevels (line.samples);

    for (const char* mode : { "--whole-file", "" })
    {
        SCOPED_TRACE (*mode != 0 ? mode : "render");
        juce::StringArray args { path (tmp, "in.wav"), path (tmp, "out.wav"), "--reference", path (tmp, "ref.wav"),
                                 "--report", path (tmp, "r.json"), "--fund", "100", "--maxcorr", "12", "--force" };
        if (*mode != 0)
            args.add (mode);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Reference ref.wav: 6 pitches matched; curve from ")) << run.output;

        const auto reported = summaryOffsets (tmp.file ("r.json"));
        const auto outLevels = line.pitchLevels (readAudio (tmp.file ("out.wav")).channels[0]);
        double outMean = 0.0;
        for (const auto& [midi, level] : outLevels)
            outMean += level / static_cast<double> (outLevels.size());
        ASSERT_EQ (reported.size(), referenceOffsets.size());
        for (const auto& [midi, offset] : referenceOffsets)
        {
            SCOPED_TRACE ("pitch " + std::to_string (midi));
            EXPECT_NEAR (inLevels.at (midi), inLevels.begin()->second, 0.2) << "the line plays every pitch alike";
            EXPECT_NEAR (reported.at (midi), offset, 0.5);
            EXPECT_NEAR (outLevels.at (midi) - outMean, offset, 0.5);
        }
    }
}

// The tilt leans around the middle of the lowest and highest pitch played (E1 to G2
// here, so between B1 and C2): -1.25 dB at E1 and +1.25 dB at G2 for 2 dB per octave.
// The reference's values come first, the tilt is added to them, and an explicit
// offset replaces its pitch's value last.
TEST (PitchCurveRender, TheTiltLeansAroundThePlayedRangeAndTheOrderIsReferenceTiltOffsets)
{
    TempDir tmp;
    writeAudio (tmp.file ("ref.wav"), lineWithOffsets (referenceOffsets, 3).audio());
    const auto line = unevenLine();
    std::vector<int> played (line.midis.begin(), line.midis.end());
    const auto lowest = *std::min_element (played.begin(), played.end()), highest = *std::max_element (played.begin(), played.end());
    const double centre = 0.5 * (lowest + highest);
    writeAudio (tmp.file ("in.wav"), line.audio());
    const auto tilt = [centre] (int midi, double perOctave) { return perOctave * (midi - centre) / 12.0; };

    // The output: each pitch moved by the tilt's value, in both ways of rendering.
    for (const char* mode : { "--whole-file", "" })
    {
        SCOPED_TRACE (*mode != 0 ? mode : "render");
        juce::StringArray base { path (tmp, "in.wav"), path (tmp, "flat.wav"), "--fund", "100", "--maxcorr", "12", "--force" };
        if (*mode != 0)
            base.add (mode);
        auto tilted = base;
        tilted.set (1, path (tmp, "tilted.wav"));
        tilted.addArray ({ "--tilt", "2" });
        ASSERT_EQ (runRender (base).exitCode, 0);
        const auto run = runRender (tilted);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Tilt +2.0 dB per octave around the middle of the pitches played, E1 to G2"))
            << run.output;

        const auto from = line.pitchLevels (readAudio (tmp.file ("flat.wav")).channels[0]);
        const auto to = line.pitchLevels (readAudio (tmp.file ("tilted.wav")).channels[0]);
        for (const auto& [midi, level] : from)
            EXPECT_NEAR (to.at (midi) - level, tilt (midi, 2.0), 0.3) << "pitch " << midi;
    }

    // The order, in analyze's report: the reference's curve, plus the tilt, with two
    // pitches set. 2.4 dB per octave is 0.2 dB a semitone, so every sum is on the
    // curve's 0.1 dB grid.
    const auto analyse = [&] (const juce::StringArray& extra, const char* report) {
        juce::StringArray args { "analyze", path (tmp, "in.wav"), "--reference", path (tmp, "ref.wav"), "--report",
                                 path (tmp, report) };
        args.addArray (extra);
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return summaryOffsets (tmp.file (report));
    };
    const auto matched = analyse ({}, "matched.json");
    const auto built = analyse ({ "--pitch-offset", "D2=-4", "--tilt", "2.4", "--pitch-offset", "E1=+1,38=-4.5" }, "built.json");
    ASSERT_EQ (built.size(), 7u);
    for (const auto& [midi, value] : built)
    {
        SCOPED_TRACE ("pitch " + std::to_string (midi));
        const double expected = midi == 38 ? -4.5 : midi == 28 ? 1.0 : matched.at (midi) + tilt (midi, 2.4);
        EXPECT_NEAR (value, expected, 0.001);
    }
}

// Without a note to lean around, the tilt changes nothing, and the command says so.
TEST (PitchCurveRender, ATiltWithoutNotesChangesNothingAndSaysSo)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), { rate, 24, false, { testsig::noise (96000, 7u, 0.0005) } });
    ASSERT_EQ (runRender ({ path (tmp, "in.wav"), path (tmp, "plain.wav") }).exitCode, 0);
    const auto run = runRender ({ path (tmp, "in.wav"), path (tmp, "tilted.wav"), "--tilt", "-3" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Tilt -3.0 dB per octave: no notes were heard to lean it around, so it changes nothing"))
        << run.output;
    EXPECT_FALSE (run.output.contains ("pitch curve")) << run.output;
    EXPECT_TRUE (bytesOf (tmp.file ("tilted.wav")) == bytesOf (tmp.file ("plain.wav")));
}

// A preset saved with a curve, its reference level and its tilt renders what the
// options gave; an offset of 0 makes no curve and changes no byte.
TEST (PitchCurveRender, APresetCarriesTheCurveAndAFlatOneChangesNothing)
{
    TempDir tmp;
    writeAudio (tmp.file ("ref.wav"), lineWithOffsets (referenceOffsets, 3).audio());
    writeAudio (tmp.file ("in.wav"), unevenLine().audio());
    const auto render = [&] (const char* out, const juce::StringArray& extra) {
        juce::StringArray args { path (tmp, "in.wav"), path (tmp, out), "--report", path (tmp, (juce::String (out) + ".csv").toRawUTF8()) };
        args.addArray (extra);
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output.upToLastOccurrenceOf ("Rendered ", false, false);
    };

    const auto plainSaid = render ("plain.wav", {});
    render ("direct.wav", { "--reference", path (tmp, "ref.wav"), "--reference-level", "--tilt", "1.5", "--pitch-offset",
                            "A1=+2", "--save-preset", path (tmp, "curve.preset") });
    render ("preset.wav", { "--preset", path (tmp, "curve.preset") });
    EXPECT_TRUE (bytesOf (tmp.file ("preset.wav")) == bytesOf (tmp.file ("direct.wav")));
    EXPECT_EQ (tmp.file ("preset.wav.csv").loadFileAsString(), tmp.file ("direct.wav.csv").loadFileAsString());
    EXPECT_TRUE (tmp.file ("direct.wav.csv").loadFileAsString().contains (",offset_db\n"));
    EXPECT_FALSE (bytesOf (tmp.file ("direct.wav")) == bytesOf (tmp.file ("plain.wav"))) << "the curve changed nothing";

    const auto zeroSaid = render ("zero.wav", { "--pitch-offset", "E1=0,A1=-0.01" });
    EXPECT_EQ (zeroSaid, plainSaid);
    EXPECT_TRUE (bytesOf (tmp.file ("zero.wav")) == bytesOf (tmp.file ("plain.wav")));
    EXPECT_EQ (tmp.file ("zero.wav.csv").loadFileAsString(), tmp.file ("plain.wav.csv").loadFileAsString());
}

// --reference-level takes what a learn pass over the reference gives: its level as
// the target, auto target off, and its harmonics' distance from it, saved as such.
TEST (PitchCurveRender, TheReferenceLevelIsWhatLearningTheReferenceGives)
{
    TempDir tmp;
    writeAudio (tmp.file ("ref.wav"), lineWithOffsets (referenceOffsets, 3).audio());
    writeAudio (tmp.file ("in.wav"), unevenLine().audio());

    const auto learned = runRender ({ "analyze", path (tmp, "ref.wav"), "--learn" });
    ASSERT_EQ (learned.exitCode, 0) << learned.output;
    const auto target = learned.output.fromFirstOccurrenceOf ("Learned target ", false, false).upToFirstOccurrenceOf (" dB", false, false);
    const auto harmonics = learned.output.fromFirstOccurrenceOf ("harmonic offset ", false, false).upToFirstOccurrenceOf (" dB", false, false);
    ASSERT_TRUE (target.isNotEmpty() && harmonics.isNotEmpty()) << learned.output;

    const auto taken = runRender ({ "analyze", path (tmp, "in.wav"), "--reference", path (tmp, "ref.wav"), "--reference-level",
                                    "--save-preset", path (tmp, "level.preset") });
    ASSERT_EQ (taken.exitCode, 0) << taken.output;
    EXPECT_TRUE (taken.output.contains ("Reference level: target " + target + " dB, harmonics " + harmonics
                                        + " dB from it; auto target off"))
        << taken.output << "\nlearned: " << learned.output;

    TonvelProcessor processor;
    tonvel::Control control (processor);
    const auto blob = bytesOf (tmp.file ("level.preset"));
    ASSERT_EQ (control.applyState (blob.getData(), blob.getSize()), tonvel::StateAnswer::accepted);
    EXPECT_NEAR (control.target().value(), target.getDoubleValue(), 0.05);
    EXPECT_FALSE (control.autoTarget().isOn());
    EXPECT_NEAR (control.harmOffset(), harmonics.getDoubleValue(), 0.05);
    EXPECT_GT (std::abs (control.harmOffset() - tonvel::defaultHarmOffsetDb), 0.5) << "the offset was not taken";
    EXPECT_FALSE (tonvel::isFlat (control.pitchCurve()));
}
