// Linked stems: the analysed file's corrections, sample for sample, on every
// linked stem; a stem that cannot follow it is refused before anything is written.

#include "AppHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace apptest;

namespace
{

// Loud and weak notes, long enough to be measured, and one too short to count.
const std::vector<testsig::BassNote> lineNotes {
    { 28, -14.0, 0.40, 0.05 }, { 33, -30.0, 0.35, 0.05 }, { 38, -16.0, 0.15, 0.05 }, { 31, -34.0, 0.40, 0.10 },
    { 40, -12.0, 0.30, 0.05 }, { 35, -26.0, 0.08, 0.05 }, { 28, -32.0, 0.45, 0.20 },
};

Audio lineAudio (double rate, int channels, int bits = 24)
{
    Audio a { rate, bits, false, {} };
    for (int c = 0; c < channels; ++c)
    {
        auto x = testsig::bassLine (lineNotes, rate);
        for (auto& v : x)
            v *= c == 0 ? 1.0f : 0.8f;
        a.channels.push_back (std::move (x));
    }
    return a;
}

// The line through another tone: a one-pole low-pass at fc and a gain, as an amp
// or a microphone on the same performance might colour it.
std::vector<float> toned (const std::vector<float>& x, double fc, double gain, double rate)
{
    // The smoothing step for a cutoff of fc: 300 Hz at 48 kHz gives 1 - exp(-0.0393), about
    // 0.0385, so each sample moves the state by 3.85 % of the remaining distance.
    const double a = 1.0 - std::exp (-2.0 * testsig::pi * fc / rate);
    std::vector<float> y (x.size());
    double s = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        s += a * (x[i] - s);
        // The gain is applied to the output and not to the state, so it scales the result without
        // touching the tone. Filter and gain stay fixed over the whole line, which lets them
        // cancel when a stem's output is measured against its own input.
        y[i] = static_cast<float> (gain * s);
    }
    return y;
}

// Gain (dB) each measurable note got at its fundamental: output against input,
// over the note without its attack and release.
std::vector<double> noteGains (const std::vector<float>& in, const std::vector<float>& out, double rate)
{
    // Both signals are read at the same positions, so `out` must line up in time with `in`; a
    // delayed output would be measured across the wrong part of each note.
    std::vector<double> gains;
    double t = 0.0;
    for (const auto& n : lineNotes)
    {
        // Leaves out the 0.08 s note, which would keep only 0.045 s after trimming. Six of the
        // seven notes remain.
        if (n.seconds > 0.1)
        {
            const int start = static_cast<int> ((t + 0.02) * rate);
            // Starts 20 ms into the note and stops 15 ms before its end. The first note, 0.40 s at
            // 48 kHz, is read from sample 960 for about 17520 samples, up to 0.385 s.
            const int length = static_cast<int> ((n.seconds - 0.035) * rate);
            const double f = testsig::midiToHz (n.midi);
            gains.push_back (testsig::toDb (testsig::amplitudeAt (out, start, length, f, rate)
                                            / testsig::amplitudeAt (in, start, length, f, rate)));
        }
        // Has to run for skipped notes too, or every later note would be looked for too early.
        t += n.seconds + n.gapSeconds;
    }
    return gains;
}

juce::String path (const TempDir& tmp, const char* name) { return tmp.file (name).getFullPathName(); }

} // namespace

// Linking a byte copy of the analysed file must give the same bytes three times over: from the
// file alone, from the file with a link, and from the linked copy. Any correction worked out or
// placed differently for a linked stem would break the match.
TEST (Link, IdenticalLinkedFileGivesTheOutputOfTheFileRenderedAlone)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        // Added to both the lone and the linked command, so that the link is the only difference
        // between them.
        juce::StringArray extra;
    };
    const Case cases[] = {
        { "mono 48 kHz", 48000.0, 1, {} },
        { "stereo 44.1 kHz, odd blocks", 44100.0, 2, { "--block", "333" } },
        { "mono 96 kHz, learned, raw", 96000.0, 1, { "--learn", "--keep-latency", "--block", "1000" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeAudio (tmp.file ("di.wav"), lineAudio (c.rate, c.channels));
        // Copied as a file and not written a second time, so the two inputs are the same down to
        // the header.
        ASSERT_TRUE (tmp.file ("di.wav").copyFileTo (tmp.file ("same.wav")));

        juce::StringArray alone { path (tmp, "di.wav"), path (tmp, "alone.wav"), "--quiet" };
        alone.addArray (c.extra);
        auto run = runRender (alone);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::StringArray linked { path (tmp, "di.wav"), path (tmp, "di-out.wav"), "--link", path (tmp, "same.wav"),
                                   path (tmp, "same-out.wav"), "--quiet" };
        linked.addArray (c.extra);
        run = runRender (linked);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // Whole files are compared, so the headers must agree as well as the samples.
        const auto reference = bytesOf (tmp.file ("alone.wav"));
        EXPECT_TRUE (bytesOf (tmp.file ("di-out.wav")) == reference) << "the analysed file's output changed";
        EXPECT_TRUE (bytesOf (tmp.file ("same-out.wav")) == reference) << "the linked output differs";
        // The render must have done something, or equal files prove nothing.
        EXPECT_FALSE (readAudio (tmp.file ("alone.wav")).channels[0] == readAudio (tmp.file ("di.wav")).channels[0]);
    }
}

// An amp-like stem (the line through another tone, another gain; stereo beside a
// mono DI, two of them at once) gets, note for note, the gain the DI got.
TEST (Link, AmpLikeStemGetsTheAnalysedFilesPerNoteGain)
{
    constexpr double rate = 48000.0;
    TempDir tmp;
    const auto di = lineAudio (rate, 1, 32);
    // Stored as 32-bit float so that the file holds the generated samples without integer
    // rounding; the gains below are measured against `di` in memory and not against the file read
    // back.
    Audio di32 = di;
    di32.isFloat = true;
    writeAudio (tmp.file ("di.wav"), di32);

    // The two channels differ in tone and level, so each has to receive the gain on its own
    // signal; a channel copied or mixed into the other would not measure right.
    Audio amp { rate, 32, true, { toned (di.channels[0], 300.0, 0.5, rate), toned (di.channels[0], 900.0, 1.4, rate) } };
    writeAudio (tmp.file ("amp.wav"), amp);
    Audio mic { rate, 32, true, { toned (di.channels[0], 150.0, 2.0, rate) } };
    writeAudio (tmp.file ("mic.wav"), mic);

    const auto run = runRender ({ path (tmp, "di.wav"), path (tmp, "di-out.wav"), "--link", path (tmp, "amp.wav"),
                                  path (tmp, "amp-out.wav"), "--link", path (tmp, "mic.wav"), path (tmp, "mic-out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("amp.wav rendered with the same corrections")) << run.output;

    const auto diGains = noteGains (di.channels[0], readAudio (tmp.file ("di-out.wav")).channels[0], rate);
    // Seven notes less the one too short to measure. It stops here on a mismatch because the loop
    // below indexes `diGains` by note.
    ASSERT_EQ (diGains.size(), 6u);
    const auto [lo, hi] = std::minmax_element (diGains.begin(), diGains.end());
    // If all notes got nearly the same gain, a stem given one constant gain would pass too. More
    // than 3 dB between the largest and smallest correction rules that out.
    EXPECT_GT (*hi - *lo, 3.0) << "the fixture should make the notes' corrections differ";

    // Points at `amp` and `mic` above, which serve as the inputs to measure against. The keys are
    // compared as pointers, so the stems may come in either order; each is checked on its own.
    const std::map<const char*, std::pair<const Audio*, const char*>> stems { { "amp", { &amp, "amp-out.wav" } },
                                                                              { "mic", { &mic, "mic-out.wav" } } };
    for (const auto& [name, stem] : stems)
    {
        const auto out = readAudio (tmp.file (stem.second));
        // Must hold before the loop, which uses the output's channel numbers to index the input's
        // channels.
        ASSERT_EQ (out.channels.size(), stem.first->channels.size()) << name;
        ASSERT_EQ (out.length(), stem.first->length()) << name;
        for (size_t ch = 0; ch < out.channels.size(); ++ch)
        {
            // Measured against the stem's own input, so its tone and level drop out of the ratio
            // and only the correction is left. A note at half the DI's level still has to show the
            // DI's gain in dB.
            const auto gains = noteGains (stem.first->channels[ch], out.channels[ch], rate);
            for (size_t k = 0; k < gains.size(); ++k)
                EXPECT_NEAR (gains[k], diGains[k], 0.05) << name << " channel " << ch << ", note " << k;
        }
    }
}

// Each case must fail with exit code 2, one line of explanation and an unchanged list of files.
// The runs work inside the temporary folder, so the short names in the arguments refer to files
// there.
TEST (Link, MismatchedLinkedFileIsRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* name;
        Audio linked;        // written as amp.wav unless empty
        const char* text;    // otherwise amp.wav holds this
        juce::StringArray extra;
        const char* message; // besides the linked stem's file name
    };
    // One sample is taken from each channel, so the channels still agree with each other and the
    // length differs from the analysed file by the smallest possible amount.
    auto shorter = lineAudio (48000.0, 2);
    for (auto& c : shorter.channels)
        c.pop_back();
    // The cases with `extra` name a clash between files, and the two that would write over an
    // input also pass `--force`, so the refusal must hold in spite of it.
    const Case cases[] = {
        { "another rate", lineAudio (44100.0, 1), nullptr, {}, "has a sample rate of 44100 Hz, but" },
        { "one sample shorter", shorter, nullptr, {}, "samples long, but" },
        { "not audio", {}, "just words", {}, "is not audio" },
        { "linked output is the analysed input", lineAudio (48000.0, 1), nullptr,
          { "--link", "amp.wav", "di.wav", "--force" }, "is the input file" },
        { "linked output is a linked input", lineAudio (48000.0, 1), nullptr,
          { "--link", "amp.wav", "amp.wav", "--force" }, "is the linked input" },
        { "two outputs named alike", lineAudio (48000.0, 1), nullptr, { "--link", "amp.wav", "out.wav" },
          "named for two outputs" },
        { "analyze", lineAudio (48000.0, 1), nullptr, {}, "--link is for rendering" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeAudio (tmp.file ("di.wav"), lineAudio (48000.0, 1));
        if (c.text != nullptr)
            tmp.file ("amp.wav").replaceWithText (c.text);
        else
            writeAudio (tmp.file ("amp.wav"), c.linked);
        // Taken after the inputs are written and before the run, so it holds exactly what may be
        // there afterwards.
        const auto before = tmp.names();

        juce::StringArray args;
        // Three shapes of command. The analyze case has no output audio; a case without `extra`
        // gets the usual link and also asks for a report and a picture, to show that those are
        // held back too; a case with `extra` brings its own `--link`.
        if (juce::String (c.name) == "analyze")
            args = { "analyze", "di.wav", "--link", "amp.wav", "amp-out.wav" };
        else if (c.extra.isEmpty())
            args = { "di.wav", "out.wav", "--link", "amp.wav", "amp-out.wav", "--report", "r.csv", "--png", "p.png" };
        else
            args = { "di.wav", "out.wav" };
        args.addArray (c.extra);

        const auto run = runRender (args, tmp.dir);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // Only these cases are about the content of amp.wav itself, so the message must say which
        // file it was. It has to give the full path, although the command used the short name.
        if (c.extra.isEmpty() && juce::String (c.name) != "analyze")
        {
            EXPECT_TRUE (run.output.contains (tmp.file ("amp.wav").getFullPathName())) << run.output;
        }
        // Trailing blank space is cut first, so the message may end in a newline but must not
        // contain one.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "not one line: " << run.output;
        EXPECT_EQ (tmp.names(), before) << "files appeared or vanished";
    }
}
