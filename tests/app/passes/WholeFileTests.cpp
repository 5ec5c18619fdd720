// --whole-file: every note known before any is corrected. Measured on the output
// with the tests' own measurement, not the engine's.

#include "AppHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace apptest;

namespace
{

constexpr double rate = 48000.0;

// Seven pitches 11 dB apart at the extremes, each hit twice in a row with accents
// of +2 and -2 dB.
struct UnevenLine
{
    static constexpr double noteSeconds = 0.3;
    static constexpr double gapSeconds = 0.06;
    static constexpr int rounds = 4;

    explicit UnevenLine (double sampleRate = rate) : lineRate (sampleRate)
    {
        const auto notes = testsig::unevenLine (rounds, noteSeconds, gapSeconds);
        for (const auto& n : notes)
            midis.push_back (n.midi);
        samples = testsig::bassLine (notes, lineRate);
        samples.resize (samples.size() + static_cast<size_t> (0.3 * lineRate), 0.0f);
    }

    // Fundamental level (dB) of every hit over its body, from 20 ms after its onset.
    std::vector<double> levels (const std::vector<float>& x) const
    {
        std::vector<double> out;
        const int step = static_cast<int> (noteSeconds * lineRate) + static_cast<int> (gapSeconds * lineRate);
        const int from = static_cast<int> (0.02 * lineRate), length = static_cast<int> (0.26 * lineRate);
        for (size_t i = 0; i < midis.size(); ++i)
            out.push_back (testsig::toDb (testsig::amplitudeAt (x, static_cast<int> (i) * step + from, length,
                                                                testsig::midiToHz (midis[i]), lineRate)));
        return out;
    }

    // Loudest minus weakest of the per-pitch mean levels.
    double pitchSpread (const std::vector<double>& lv) const
    {
        std::map<int, std::vector<double>> byPitch;
        for (size_t i = 0; i < midis.size(); ++i)
            byPitch[midis[i]].push_back (lv[i]);
        return testsig::spreadOfMeans (byPitch);
    }

    // Mean difference between the accented hit and the one after it.
    double accentSize (const std::vector<double>& lv) const
    {
        double sum = 0.0;
        for (size_t i = 0; i + 1 < lv.size(); i += 2)
            sum += lv[i] - lv[i + 1];
        return sum / static_cast<double> (lv.size() / 2);
    }

    double lineRate;
    std::vector<int> midis;
    std::vector<float> samples;
};

juce::String path (const TempDir& tmp, const char* name) { return tmp.file (name).getFullPathName(); }

// The report's rows as columns by name.
std::vector<std::map<juce::String, juce::String>> readCsv (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trim());
    std::vector<std::map<juce::String, juce::String>> rows;
    const auto names = juce::StringArray::fromTokens (lines[0], ",", "");
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", "");
        std::map<juce::String, juce::String> row;
        for (int c = 0; c < names.size(); ++c)
            row[names[c]] = cells[c];
        rows.push_back (row);
    }
    return rows;
}

} // namespace

TEST (WholeFile, PitchesBalancedAndAccentsKeptAsTheKnobsSay)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        juce::StringArray settings;
        double maxSpread;    // share of the input's spread left, at most
        double minAccent;    // share of the input's accents kept, at least
        double maxAccent;    // and at most
    };
    const Case cases[] = {
        { "fundamental 100 %, groove 100 %", 48000.0, 1, { "--fund", "100", "--groove", "100" }, 0.1, 0.95, 1.05 },
        // Up to 8 dB asked for: the limit is raised so that the law alone is seen.
        { "fundamental 100 %, groove 0 %", 44100.0, 2, { "--fund", "100", "--groove", "0", "--maxcorr", "12" }, 0.1,
          -0.2, 0.2 },
        { "defaults", 96000.0, 1, {}, 0.25, 0.5, 0.8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const UnevenLine line (c.rate);
        TempDir tmp;
        Audio in { c.rate, 24, false, { line.samples } };
        if (c.channels == 2)
        {
            in.channels.push_back (line.samples);
            for (auto& v : in.channels[1])
                v *= 0.7f;
        }
        writeAudio (tmp.file ("in.wav"), in);
        const auto inLevels = line.levels (line.samples);
        const double inSpread = line.pitchSpread (inLevels), inAccent = line.accentSize (inLevels);
        ASSERT_NEAR (inSpread, 11.0, 0.3);
        ASSERT_NEAR (inAccent, 4.0, 0.2);

        juce::StringArray args { path (tmp, "in.wav"), path (tmp, "out.wav"), "--whole-file" };
        args.addArray (c.settings);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Whole file: 56 notes heard")) << run.output;

        const auto out = readAudio (tmp.file ("out.wav"));
        ASSERT_EQ (out.length(), line.samples.size());
        const auto outLevels = line.levels (out.channels[0]);
        const double spread = line.pitchSpread (outLevels), accent = line.accentSize (outLevels);
        EXPECT_LE (spread, c.maxSpread * inSpread) << "spread " << inSpread << " -> " << spread << " dB";
        EXPECT_GE (accent, c.minAccent * inAccent) << "accents " << inAccent << " -> " << accent << " dB";
        EXPECT_LE (accent, c.maxAccent * inAccent) << "accents " << inAccent << " -> " << accent << " dB";
        std::printf ("%s: spread %.2f -> %.2f dB, accents %.2f -> %.2f dB\n", c.name, inSpread, spread, inAccent, accent);
    }
}

// The first pass is the render's own analysis: the same notes, each known from
// its onset, well before the render first reports it. The report carries the
// planned gains, no gain exceeds Max Correction, and each is applied as planned,
// attack included.
TEST (WholeFile, TheRendersNotesCorrectedFromTheirOnsetsAsPlannedWithinTheLimit)
{
    const UnevenLine line;
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), { rate, 24, false, { line.samples } });

    auto run = runRender ({ path (tmp, "in.wav"), path (tmp, "rt.wav"), "--report", path (tmp, "rt.csv") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto realTime = readCsv (tmp.file ("rt.csv"));

    for (const char* limit : { "2", "4.5" })
    {
        SCOPED_TRACE (juce::String ("max correction ") + limit);
        run = runRender ({ path (tmp, "in.wav"), path (tmp, "whole.wav"), "--whole-file", "--report",
                           path (tmp, "whole.csv"), "--groove", "0", "--maxcorr", limit, "--force" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto whole = readCsv (tmp.file ("whole.csv"));
        ASSERT_EQ (whole.size(), realTime.size());
        ASSERT_EQ (whole.size(), line.midis.size());

        const double maxCorr = juce::String (limit).getDoubleValue();
        const auto out = readAudio (tmp.file ("whole.wav"));
        const auto inLevels = line.levels (line.samples), outLevels = line.levels (out.channels[0]);
        int atLimit = 0;
        for (size_t i = 0; i < whole.size(); ++i)
        {
            auto& w = whole[i];
            const auto& r = realTime[i];
            SCOPED_TRACE ("note " + std::to_string (i));
            for (const char* same : { "serial", "midi", "end_s", "frames" })
                EXPECT_EQ (w.at (same), r.at (same)) << same;
            const double onset = static_cast<double> (i) * (UnevenLine::noteSeconds + UnevenLine::gapSeconds);
            EXPECT_NEAR (w.at ("start_s").getDoubleValue(), onset, 0.006);
            EXPECT_GT (r.at ("start_s").getDoubleValue() - onset, 0.035);

            const double gain = w.at ("correction_db").getDoubleValue();
            EXPECT_LE (std::abs (gain), maxCorr + 0.005);
            EXPECT_NEAR (w.at ("after_db").getDoubleValue() - w.at ("before_db").getDoubleValue(), gain, 0.011);
            atLimit += std::abs (gain) > maxCorr - 0.005 ? 1 : 0;
            EXPECT_NEAR (outLevels[i] - inLevels[i], gain, 0.3) << "the gain planned is the gain applied";

            // No attack passes uncorrected: over the note's first 60 ms the gain is mostly there.
            const int from = static_cast<int> (onset * rate), attack = static_cast<int> (0.06 * rate);
            const double f = testsig::midiToHz (line.midis[i]);
            const double attackGain = testsig::toDb (testsig::amplitudeAt (out.channels[0], from, attack, f, rate)
                                                     / testsig::amplitudeAt (line.samples, from, attack, f, rate));
            // (A bell takes a few periods to reach its full gain on a note that starts
            // from silence; a correction that began at the note's confirmation would
            // leave the attack nearly untouched.)
            if (std::abs (gain) > 1.0)
            {
                EXPECT_GE (attackGain / gain, 0.75) << "planned " << gain << " dB, " << attackGain << " dB on the attack";
            }

            // Nor does the next note's correction reach into this one's last 70 ms.
            const int tail = static_cast<int> ((onset + 0.22) * rate), tailLength = static_cast<int> (0.07 * rate);
            const double tailGain = testsig::toDb (testsig::amplitudeAt (out.channels[0], tail, tailLength, f, rate)
                                                   / testsig::amplitudeAt (line.samples, tail, tailLength, f, rate));
            EXPECT_NEAR (tailGain, gain, 0.3) << "on the note's last 70 ms";
        }
        EXPECT_GT (atLimit, 10) << "the line asks for more than the limit on many notes";
    }
}

// Without notes there is nothing to correct: the output is the input, bit for bit
// (the bells at 0 dB pass it exactly), in every layout and sample format.
TEST (WholeFile, FileWithoutNotesComesOutBitForBitTheSame)
{
    struct Case
    {
        const char* name;
        Audio audio;
        int latency; // samples of silence ahead of the input with --keep-latency; 0 without
    };
    auto quietNoise = [] (unsigned seed) { return testsig::noise (96000, seed, 0.0005); };
    const Case cases[] = {
        { "silence, mono 16 bit", { 44100.0, 16, false, { testsig::silence (44100) } }, 0 },
        { "quiet noise, stereo 24 bit", { 48000.0, 24, false, { quietNoise (1), quietNoise (2) } }, 0 },
        { "quiet noise, mono float", { 96000.0, 32, true, { quietNoise (3) } }, 0 },
        { "quiet noise, stereo 24 bit, latency kept", { 48000.0, 24, false, { quietNoise (4), quietNoise (5) } }, 3840 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeAudio (tmp.file ("in.wav"), c.audio);
        juce::StringArray args { path (tmp, "in.wav"), path (tmp, "out.wav"), "--whole-file" };
        if (c.latency > 0)
            args.add ("--keep-latency");
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Whole file: 0 notes heard")) << run.output;
        const auto in = readAudio (tmp.file ("in.wav")), out = readAudio (tmp.file ("out.wav"));
        ASSERT_EQ (out.channels.size(), in.channels.size());
        for (size_t ch = 0; ch < in.channels.size(); ++ch)
        {
            auto expected = in.channels[ch];
            expected.insert (expected.begin(), static_cast<size_t> (c.latency), 0.0f);
            EXPECT_TRUE (out.channels[ch] == expected) << "channel " << ch;
        }
        if (c.latency == 0)
        {
            EXPECT_TRUE (bytesOf (tmp.file ("out.wav")) == bytesOf (tmp.file ("in.wav")));
        }
    }
}

// analyze --whole-file sees what render --whole-file sees; a linked stem gets the
// same planned gains, note for note.
TEST (WholeFile, AnalyzeAndLinkedStemsShareThePlan)
{
    const UnevenLine line;
    TempDir tmp;
    writeAudio (tmp.file ("di.wav"), { rate, 24, false, { line.samples } });
    // An amp-like stem: the line through a one-pole low-pass at 400 Hz, 6 dB down, in stereo.
    std::vector<float> amp (line.samples.size());
    double s = 0.0;
    const double a = 1.0 - std::exp (-2.0 * testsig::pi * 400.0 / rate);
    for (size_t i = 0; i < amp.size(); ++i)
        amp[i] = static_cast<float> (0.5 * (s += a * (line.samples[i] - s)));
    writeAudio (tmp.file ("amp.wav"), { rate, 24, false, { amp, amp } });

    const auto rendered = runRender ({ path (tmp, "di.wav"), path (tmp, "di-out.wav"), "--whole-file", "--link",
                                       path (tmp, "amp.wav"), path (tmp, "amp-out.wav"), "--groove", "0" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
    const auto analysed = runRender ({ "analyze", path (tmp, "di.wav"), "--whole-file", "--groove", "0" });
    ASSERT_EQ (analysed.exitCode, 0) << analysed.output;
    EXPECT_EQ (analysed.output.upToFirstOccurrenceOf ("Analysed ", false, false),
               rendered.output.upToFirstOccurrenceOf ("Rendered ", false, false));

    const auto diGains = [&] {
        const auto in = line.levels (line.samples), out = line.levels (readAudio (tmp.file ("di-out.wav")).channels[0]);
        std::vector<double> g;
        for (size_t i = 0; i < in.size(); ++i)
            g.push_back (out[i] - in[i]);
        return g;
    }();
    const auto [lo, hi] = std::minmax_element (diGains.begin(), diGains.end());
    EXPECT_GT (*hi - *lo, 6.0) << "the notes' gains should differ";

    const auto ampOut = readAudio (tmp.file ("amp-out.wav"));
    ASSERT_EQ (ampOut.channels.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto in = line.levels (amp), out = line.levels (ampOut.channels[ch]);
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_NEAR (out[i] - in[i], diGains[i], 0.05) << "channel " << ch << ", note " << i;
    }
}
