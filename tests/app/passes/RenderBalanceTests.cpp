// The demo does real work: the example's uneven pitches come out more even, and
// --learn behaves as LEARN / STOP in the plug-in window.

#include "app/command/ExampleBassLineGenerator.h"
#include "AppHarness.h"
#include "Signals.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <map>

using namespace apptest;

namespace
{

// Spread (dB) between the loudest and the weakest pitch of the example, each
// pitch's level being the mean fundamental level of its notes, measured on the
// audio with a windowed DFT after the attack, where the correction has settled.
double pitchSpreadDb (const std::vector<float>& x)
{
    // Per pitch, the sum of its notes' levels in dB and how many there were. A pitch seen for the
    // first time starts at zero for both.
    std::map<int, std::pair<double, int>> levels;
    for (const auto& n : tonvelapp::example::notes())
    {
        // The window runs from 130 to 250 ms after the onset. Positions are worked out from the
        // example's rate and note list, so x has to be the example itself or a render of it at the
        // same rate and alignment.
        const int start = static_cast<int> ((n.start + 0.13) * tonvelapp::example::rate);
        const int length = static_cast<int> (0.12 * tonvelapp::example::rate);
        const double a = testsig::amplitudeAt (x, start, length, tonvelapp::example::midiToHz (n.midi),
                                               tonvelapp::example::rate);
        auto& [sum, count] = levels[n.midi];
        // Levels are averaged in dB, not as amplitudes: notes at -20 and -26 dB give -23 dB.
        sum += testsig::toDb (a);
        ++count;
    }
    // The starting values lie outside any real level, so the first pitch replaces both. Pitch
    // means of -15, -20 and -26 dB give a spread of 11 dB.
    double lo = 1e9, hi = -1e9;
    for (const auto& [midi, level] : levels)
    {
        const double mean = level.first / level.second;
        lo = std::min (lo, mean);
        hi = std::max (hi, mean);
    }
    return hi - lo;
}

struct SavedSettings
{
    float target;
    bool autoOn;
};

// Reads a saved state back through a fresh processor, so nothing from the run under test leaks in.
// A refused state is recorded as a failure, but the function still returns values, as ASSERT
// cannot be used in a function that returns one.
SavedSettings loadSaved (const juce::File& preset)
{
    TonvelProcessor p;
    tonvel::Control control (p);
    const auto blob = bytesOf (preset);
    EXPECT_EQ (control.applyState (blob.getData(), blob.getSize()), tonvel::StateAnswer::accepted);
    return { control.target().value(), control.autoTarget().isOn() };
}

} // namespace

TEST (RenderBalance, ExampleIsReproducedByItsGenerator)
{
    TempDir tmp;
    const auto made = tmp.file ("made.wav");
    const auto run = runRender ({ "--make-example", made.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_TRUE (exampleFile().existsAsFile()) << exampleFile().getFullPathName();
    // Compares whole files, header included, so a change to the generator or to how it writes the
    // file means the example has to be made again.
    EXPECT_TRUE (bytesOf (made) == bytesOf (exampleFile())) << "examples/bassline.wav is not what the generator makes";
    EXPECT_LE (exampleFile().getSize(), 2 * 1024 * 1024);
}

TEST (RenderBalance, ExamplePitchSpreadShrinks)
{
    TempDir tmp;
    const auto out = tmp.file ("balanced.wav");
    const auto run = runRender ({ exampleFile().getFullPathName(), out.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto input = readAudio (exampleFile());
    const auto output = readAudio (out);
    // Equal lengths matter beyond tidiness: the same note times are used to measure both files.
    ASSERT_EQ (output.length(), input.length());

    const double before = pitchSpreadDb (input.channels[0]);
    const double after = pitchSpreadDb (output.channels[0]);
    // Guards the ratio below, which would say little about an already even line. With a spread of
    // 10 dB before, the output has to come in under 3 dB.
    EXPECT_GT (before, 9.0) << "the example should be clearly uneven";
    EXPECT_LT (after, 0.3 * before) << "spread before " << before << " dB, after " << after << " dB";
}

TEST (RenderBalance, LearnSetsTheTargetOrReportsSilence)
{
    struct Case
    {
        const char* name;
        bool silent;
        juce::StringArray extra;
        bool expectLearned;
        float expectTarget; // when nothing is learned
    };
    // expectTarget is compared only where nothing is learned, so the 0 in the first row is never
    // used. The two silent rows show that the target stays as it was, whether it came from the
    // default or from --target.
    const Case cases[] = {
        { "example", false, {}, true, 0.0f },
        { "silence", true, {}, false, -18.0f },
        { "silence with a set target", true, { "--target", "-30" }, false, -30.0f },
    };

    // One folder serves all cases: out.wav is written again by each, hence --force, while every
    // case saves its preset under its own name.
    TempDir tmp;
    const auto silence = tmp.file ("silence.wav");
    writeAudio (silence, { 48000.0, 16, false, { testsig::silence (96000) } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto preset = tmp.file (juce::String (c.name).replaceCharacter (' ', '-') + ".tonvel");
        juce::StringArray args { (c.silent ? silence : exampleFile()).getFullPathName(),
                                 tmp.file ("out.wav").getFullPathName(), "--learn", "--save-preset",
                                 preset.getFullPathName(), "--force" };
        args.addArray (c.extra);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto saved = loadSaved (preset);
        if (c.expectLearned)
        {
            // The result is empty when the text is not found, so the next check also proves that a
            // learned target was printed.
            const auto line = run.output.fromFirstOccurrenceOf ("Learned target ", false, false);
            ASSERT_TRUE (line.isNotEmpty()) << run.output;
            const float printed = line.upToFirstOccurrenceOf (" dB", false, false).getFloatValue();
            EXPECT_FALSE (saved.autoOn);
            // Allows for a printed value rounded to one decimal, plus a little float error: -20.04
            // shown as -20.0 still passes.
            EXPECT_NEAR (saved.target, printed, 0.051f);
            // The example's neutral pitches sit near -20 dB; its uneven ones average out.
            EXPECT_NEAR (saved.target, -20.0f, 3.0f);
            EXPECT_TRUE (run.output.contains ("auto target off"));
        }
        else
        {
            EXPECT_TRUE (run.output.contains ("No bass heard - target unchanged")) << run.output;
            // Holds for the row with --target too: giving a target does not switch auto target
            // off, only learning one or --auto off does.
            EXPECT_TRUE (saved.autoOn);
            EXPECT_FLOAT_EQ (saved.target, c.expectTarget);
        }
    }
}

// A saved state brings its settings back, and options given with it override it.
TEST (RenderBalance, PresetRoundTripsAndOptionsOverrideIt)
{
    TempDir tmp;
    const auto in = tmp.file ("in.wav");
    writeAudio (in, { 48000.0, 16, false, { testBass (48000.0, 1.0, 9u) } });

    const auto first = tmp.file ("first.tonvel");
    // Both values differ from the defaults seen in the silent learn cases (-18 dB, auto on), so a
    // preset that saved nothing could not pass.
    auto run = runRender ({ in.getFullPathName(), tmp.file ("a.wav").getFullPathName(), "--target", "-24.5", "--auto",
                            "off", "--save-preset", first.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    auto saved = loadSaved (first);
    EXPECT_NEAR (saved.target, -24.5f, 1e-4f);
    EXPECT_FALSE (saved.autoOn);

    const auto second = tmp.file ("second.tonvel");
    // Only the target is given again. The new value has to win over the preset's -24.5, while auto
    // off, not mentioned here, can come only from the preset.
    run = runRender ({ in.getFullPathName(), tmp.file ("b.wav").getFullPathName(), "--preset", first.getFullPathName(),
                       "--target", "-12", "--save-preset", second.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    saved = loadSaved (second);
    EXPECT_NEAR (saved.target, -12.0f, 1e-4f);
    EXPECT_FALSE (saved.autoOn) << "the preset's auto off should survive";
}
