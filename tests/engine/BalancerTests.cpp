/*
 * Drives a whole processor block by block and checks what comes out: the frames queued for a
 * reader, the evened-out audio and the answer of a learning pass. Audio tests pad the input by the
 * latency and read levels that much later. Learning requests reach the engine only when a block is
 * processed, so the learning test runs one after each stop before it takes the answer.
 */
#include "DrainFrames.h"
#include "ProcessorFixture.h"
#include "Signals.h"
#include "UnevenLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{

void runSilence (TonvelProcessor& p, int samples, int block = 480)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += block)
    {
        // The last block may be shorter: 240 samples make one block of 240, not 480, so callers
        // can add exactly one frame. Shrinking keeps the allocated memory.
        buffer.setSize (2, std::min (block, samples - done), false, false, true);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

TEST (Frames, QueueHoldsExactly2047WithNoReaderAndDropsTheRest)
{
    // At 48 kHz one frame is queued per 240 samples, so each block of 480 adds two. 2046 * 240
    // samples is 1023 full blocks, one frame short of the limit.
    auto p = makeProcessor (48000.0, 2, 480);
    setParam (*p, "auto", 0.0f);
    // A value other than the -18 a fresh processor starts with, so the check on each frame shows
    // that the setting reached it.
    setParam (*p, "target", -21.0f);
    runSilence (*p, 2046 * 240);
    EXPECT_EQ (tonvel::Control (*p).framesWaiting(), 2046);
    runSilence (*p, 240);
    EXPECT_EQ (tonvel::Control (*p).framesWaiting(), 2047);
    runSilence (*p, 100 * 240);
    EXPECT_EQ (tonvel::Control (*p).framesWaiting(), 2047);

    const auto frames = drainFrames (*p);
    ASSERT_EQ (frames.size(), 2047u);
    for (const auto& f : frames)
    {
        EXPECT_FALSE (f.valid);
        EXPECT_EQ (f.note, -1);
        EXPECT_EQ (f.serial, 0);
        EXPECT_EQ (f.peak, 0.0f);
        EXPECT_FLOAT_EQ (f.target, -21.0f);
    }
    // Draining makes room again: a queue that has been full takes the next frame as usual.
    runSilence (*p, 240);
    EXPECT_EQ (tonvel::Control (*p).framesWaiting(), 1);
}

// Returns the input's length plus the latency. The zeros at the end push the last delayed notes
// out; without them the tail of the line would be missing.
std::vector<float> render (const std::vector<float>& mono, float groove, double rate = 48000.0)
{
    auto p = makeProcessor (rate, 1, 512);
    setParam (*p, "groove", groove);
    std::vector<float> padded = mono;
    padded.insert (padded.end(), static_cast<size_t> (p->getLatencySamples()), 0.0f);
    std::vector<float> out;
    std::vector<std::vector<float>> chans { padded };
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < padded.size(); pos += 512)
    {
        const int n = static_cast<int> (std::min<size_t> (512, padded.size() - pos));
        buffer.setSize (1, n, false, false, true);
        buffer.copyFrom (0, 0, padded.data() + pos, n);
        p->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        // Stands in for the reader, so frames don't pile up over a long line.
        drainFrames (*p);
    }
    return out;
}

TEST (Balancer, EndToEndSpreadIsAtLeastHalvedAndGrooveSurvives)
{
    const UnevenLine line;
    // Must equal the latency the processor reports at 48 kHz, or the output levels would be
    // measured beside their notes.
    const int latency = 3840;
    const auto inLevels = line.levels (line.signal, 0);
    const double inSpread = line.pitchSpread (inLevels);
    const double inAccent = line.accentSize (inLevels);
    // These pin the input itself. With about 11 dB of spread and 4 dB of accent, the output must
    // stay under about 5.5 dB and keep more than about 3 dB.
    ASSERT_NEAR (inSpread, 11.0, 0.3);
    ASSERT_NEAR (inAccent, 4.0, 0.2);

    const auto balanced = line.levels (render (line.signal, 65.0f), latency);
    const double outSpread = line.pitchSpread (balanced);
    EXPECT_LT (outSpread, 0.5 * inSpread) << "spread in " << inSpread << " dB, out " << outSpread << " dB";

    const auto grooved = line.levels (render (line.signal, 100.0f), latency);
    const double outAccent = line.accentSize (grooved);
    EXPECT_GT (outAccent, 0.75 * inAccent) << "accents in " << inAccent << " dB, out " << outAccent << " dB";
    std::printf ("spread %.2f -> %.2f dB (groove 65 %%), accents %.2f -> %.2f dB (groove 100 %%), spread %.2f dB there\n",
                 inSpread, outSpread, inAccent, outAccent, line.pitchSpread (grooved));
}

TEST (Balancer, LearnThroughTheProcessor)
{
    auto p = makeProcessor (48000.0, 2, 512);
    tonvel::Control control (*p);
    // A block without samples lets the engine pick up a request while no audio passes.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;

    // over silence: nothing heard, nothing changes
    control.startLearning();
    runSilence (*p, 48000);
    control.stopLearning();
    p->processBlock (empty, midi);
    EXPECT_EQ (control.takeLearnAnswer().kind, tonvel::LearnAnswer::Kind::nothingHeard);
    EXPECT_FLOAT_EQ (control.target().value(), -18.0f);
    EXPECT_DOUBLE_EQ (control.harmOffset(), -8.0);
    EXPECT_DOUBLE_EQ (control.engine().harmOffset, -8.0);

    // over a bass line: two pitches at -20 and -30 dB (fundamental 0 dB = full-scale sine)
    const auto line = testsig::bassLine ({ { 33, -20.0, 0.4, 0.05 }, { 40, -30.0, 0.4, 0.05 },
                                           { 33, -20.0, 0.4, 0.05 }, { 33, -20.0, 0.4, 0.05 } }, 48000.0);
    control.startLearning();
    runThrough (*p, { line, line }, 512);
    EXPECT_TRUE (control.engine().learning);
    control.stopLearning();
    p->processBlock (empty, midi);
    const auto answer = control.takeLearnAnswer();
    // Each pitch weighs the same however often it is played: -20 and -30 dB meet at -25. Averaging
    // the four notes, three of them at -20, would give -22.5 and miss the tolerance.
    ASSERT_EQ (answer.kind, tonvel::LearnAnswer::Kind::learned);
    // levels are measured on the low-passed history, within a fraction of a dB
    EXPECT_NEAR (answer.target, -25.0f, 0.6f);
    // harmonics 2..4 at -8, -14 and -20 dB sum to -6.81 dB
    EXPECT_NEAR (answer.harmOffset, -6.81, 0.3);
    EXPECT_DOUBLE_EQ (control.harmOffset(), answer.harmOffset);
    EXPECT_DOUBLE_EQ (control.harmOffset(), control.engine().harmOffset);

    // start then stop before any block: the engine sees only the stop and reports the same pass again
    control.startLearning();
    control.stopLearning();
    p->processBlock (empty, midi);
    EXPECT_FALSE (control.engine().learning);
    const auto again = control.takeLearnAnswer();
    EXPECT_EQ (again.kind, tonvel::LearnAnswer::Kind::learned);
    EXPECT_FLOAT_EQ (again.target, answer.target);
}

} // namespace
