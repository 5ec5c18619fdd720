/*
 * Checks what the processor promises a host: its parameters, layouts, latency, output and
 * behaviour on the audio thread. Most sound tests prepare a fresh processor, send a signal through
 * it in blocks and compare output sample i with input sample i - latency, since without correction
 * the processor is a plain delay. Others read the state in core directly. Settings from outside
 * reach core through shared atomics or raw parameter values that are picked up by the next block,
 * so a test has to run a block, or prepare again, before it looks there.
 */
#include "AllocationCounter.h"
#include "engine/dsp/FrontEnd.h"
#include "ProcessorFixture.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Comparing bytes tells -0.0 from 0.0, which == calls equal, and lets two NaNs with the same bits
// match.
bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

TEST (Processor, ParametersInHostOrderWithTheirRangesAndDefaults)
{
    struct Row { const char* id; const char* name; bool isBool; float lo, hi, step, def; const char* unit; };
    const Row rows[] = {
        { "target", "Target Weight", false, -48.0f, -6.0f, 0.1f, -18.0f, "dB" },
        { "auto", "Auto Target", true, 0.0f, 1.0f, 1.0f, 1.0f, "" },
        { "fund", "Fundamental Balance", false, 0.0f, 100.0f, 0.1f, 80.0f, "%" },
        { "harm", "Harmonic Balance", false, 0.0f, 100.0f, 0.1f, 50.0f, "%" },
        { "groove", "Preserve Groove", false, 0.0f, 100.0f, 0.1f, 65.0f, "%" },
        { "maxcorr", "Max Correction", false, 0.0f, 12.0f, 0.1f, 6.0f, "dB" },
        { "before", "Listen Before", true, 0.0f, 1.0f, 1.0f, 0.0f, "" },
    };
    TonvelProcessor p;
    const auto& params = p.getParameters();
    // The index ties each parameter to its row, so the order is tested along with the contents.
    // The count must be right before the loop indexes either list.
    ASSERT_EQ (params.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE (r.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), r.id);
        EXPECT_EQ (ranged->getName (100), r.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getLabel(), r.unit); // hosts show it after the value
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr, r.isBool);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.lo);
        EXPECT_FLOAT_EQ (range.end, r.hi);
        // For the switches the step in the table is not compared; only their 0 to 1 range is.
        if (! r.isBool)
        {
            EXPECT_FLOAT_EQ (range.interval, r.step);
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
        }
        // The default is checked twice: as the value a new processor really starts with, and as
        // the declared default converted back from 0..1. For the target that is (-18 + 48) / 42,
        // about 0.714, and back to -18.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (r.id)->load(), r.def);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), r.def);
    }
    EXPECT_EQ (p.parameters.getParameter ("target")->getCurrentValueAsText(), "-18.0");
    EXPECT_EQ (p.parameters.getParameter ("auto")->getCurrentValueAsText(), "On");
}

TEST (Processor, IdentityProgramsMidiAndTail)
{
    TonvelProcessor p;
    EXPECT_EQ (p.getName(), "Tonvel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // There is a single program, so choosing number 3 and renaming program 0 must both have no
    // effect.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // The 80 ms delay is reported as latency and not as a tail.
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
}

TEST (Processor, MonoAndStereoLayoutsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    // Matching input and output is not enough, as the 5.1 row shows: only mono to mono and stereo
    // to stereo pass.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    TonvelProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok);
    }
}

TEST (Processor, ReportsEightyMillisecondsOfLatency)
{
    struct Case { double rate; int latency; };
    // Each value is 0.08 times the rate, for example 0.08 * 22050 = 1764.
    const Case cases[] = { { 44100.0, 3528 }, { 48000.0, 3840 }, { 96000.0, 7680 }, { 22050.0, 1764 } };
    TonvelProcessor p;
    EXPECT_EQ (p.getLatencySamples(), 3528) << "before any prepare: as at 44.1 kHz";
    for (const auto& c : cases)
    {
        // One processor goes through all the rates, so each prepare has to replace the latency of
        // the one before.
        p.setRateAndBufferSizeDetails (c.rate, 512);
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency);
    }
}

// Broadband noise carries no pitch, so nothing is corrected at the default settings.
TEST (Processor, DefaultSettingsGiveTheInputDelayedSampleForSampleAtAnyBlockSize)
{
    const double rate = 48000.0;
    // That is 12388 samples, 100 more than a multiple of both 512 and 4096, so those runs end on a
    // short block. It is also well past the latency of 3840, which leaves 8548 delayed samples to
    // compare.
    const int total = 3 * 4096 + 100;
    for (int channels : { 1, 2 })
    {
        for (int block : { 1, 7, 40, 512, 4096, 0 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, block " << block);
            // For block 0 the processor is prepared for a single sample, while runThrough sends an
            // empty block and then blocks of 512. Blocks larger than announced must therefore work
            // too.
            auto p = makeProcessor (rate, channels, std::max (block, 1));
            const auto latency = static_cast<size_t> (p->getLatencySamples());
            std::vector<std::vector<float>> in;
            // Each channel has its own seed, so swapped or mixed channels would be found.
            for (int c = 0; c < channels; ++c)
                in.push_back (testsig::noise (total, 7u + static_cast<unsigned> (c)));
            const auto out = runThrough (*p, in, block);
            // Mismatches are counted, so a broken delay gives one failure and not thousands.
            int mismatches = 0;
            for (size_t c = 0; c < in.size(); ++c)
            {
                for (size_t i = 0; i < latency; ++i)
                    mismatches += out[c][i] != 0.0f;
                for (size_t i = latency; i < in[c].size(); ++i)
                    mismatches += out[c][i] != in[c][i - latency];
            }
            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST (Processor, ListenBeforeAndHostBypassAreBitExactDelayedCopies)
{
    const double rate = 44100.0;
    // A bass line that does get corrected when listened to normally.
    const auto line = testsig::bassLine ({ { 33, -12.0, 0.4, 0.05 }, { 40, -24.0, 0.4, 0.05 },
                                           { 33, -12.0, 0.4, 0.05 }, { 40, -24.0, 0.4, 0.05 } }, rate);
    std::vector<std::vector<float>> in { line, line };
    in[1][100] = -0.0f; // signed zero and denormals must come through untouched
    in[0][200] = 1.0e-40f;

    for (int variant = 0; variant < 3; ++variant)
    {
        // Variant 0 is the plain path and must differ from the input, otherwise the exact copies
        // in the other two would prove nothing. Variant 1 listens before, variant 2 is bypassed by
        // the host.
        SCOPED_TRACE (variant);
        auto p = makeProcessor (rate, 2, 256);
        const auto latency = static_cast<size_t> (p->getLatencySamples());
        if (variant == 1)
            setParam (*p, "before", 1.0f);
        // The switch is set to off explicitly, so that the bypass alone accounts for the exact
        // copy.
        if (variant == 2)
            setParam (*p, "before", 0.0f);
        const auto out = runThrough (*p, in, 256, variant == 2 ? Mode::bypassed : Mode::normal);
        if (variant == 0)
        {
            double diff = 0.0;
            for (size_t i = latency; i < line.size(); ++i)
                diff = std::max (diff, (double) std::abs (out[0][i] - in[0][i - latency]));
            EXPECT_GT (diff, 1e-3) << "the plain path should correct this line";
            continue;
        }
        int mismatches = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = latency; i < line.size(); ++i)
                mismatches += ! bitEqual (out[c][i], in[c][i - latency]);
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (Processor, BeforeOfExactlyOneHalfCountsAsOff)
{
    auto p = makeProcessor (48000.0, 1);
    // The raw value is what the block reads: 0.5 stays off, anything above is on.
    auto* raw = p->parameters.getRawParameterValue ("before");
    raw->store (0.5f);
    juce::AudioBuffer<float> b (1, 64);
    juce::MidiBuffer m;
    p->processBlock (b, m);
    // The flag in core follows the raw value only when a block runs, which is why each store is
    // followed by processBlock.
    EXPECT_FALSE (p->core.listenBefore);
    raw->store (0.5001f);
    p->processBlock (b, m);
    EXPECT_TRUE (p->core.listenBefore);
}

TEST (Processor, FirstLatencySamplesAreSilenceAndSurplusChannelsAreCleared)
{
    auto p = makeProcessor (48000.0, 2, 8192);
    const int latency = p->getLatencySamples();
    // The buffer has two channels more than the layout. Its 8192 samples exceed the latency of
    // 3840, so one block shows both the silence and the first delayed sample.
    juce::AudioBuffer<float> buffer (4, 8192);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 8192; ++i)
            buffer.setSample (c, i, 0.5f);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (buffer.getMagnitude (c, 0, latency), 0.0f);
        // The first input sample appears exactly at index latency, so the delay is neither a
        // sample short nor a sample long.
        EXPECT_EQ (buffer.getSample (c, latency), 0.5f);
    }
    // The surplus channels came in holding 0.5, so silence there means they were cleared and not
    // just left alone.
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ (buffer.getMagnitude (c, 0, 8192), 0.0f);
}

TEST (Processor, AudioThreadNeverAllocates)
{
    auto p = makeProcessor (48000.0, 2, 512);
    const auto line = testsig::bassLine ({ { 33, -12.0, 0.5, 0.1 }, { 45, -20.0, 0.5, 0.1 }, { 28, -15.0, 0.5, 0.1 } }, 48000.0);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    long allocations = 0;
    {
        // The processor, the line and the buffers are made before counting starts, and the
        // expectation is evaluated after it ends, so neither adds to the count.
        alloccount::Scoped count;
        p->learnCommand.exchange (1);
        for (size_t pos = 0; pos + 512 <= line.size(); pos += 512)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, line.data() + pos, 512);
            // Block 100 starts at sample 51200 of a line of about 86400, so the second command
            // does arrive while audio is running.
            if (pos == 512 * 100)
                p->learnCommand.exchange (2);
            p->processBlock (buffer, midi);
            // The bypassed path runs on what the normal path has just written. The sound does not
            // matter here, only that both paths run without allocating.
            p->processBlockBypassed (buffer, midi);
        }
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST (Processor, OutputRecoversAfterNonFiniteInput)
{
    const double rate = 48000.0;
    const int total = static_cast<int> (rate);
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        SCOPED_TRACE (bad);
        auto p = makeProcessor (rate, 2, 256);
        const int latency = p->getLatencySamples();
        auto signal = testsig::sine (55.0, 0.3, rate, total);
        std::vector<std::vector<float>> in { signal, signal };
        // Ten bad samples go into the first channel and one into the second, so both channels have
        // something to recover from.
        for (size_t i = 2000; i < 2010; ++i)
            in[0][i] = bad;
        in[1][2003] = bad;
        const auto out = runThrough (*p, in, 256);

        // The last bad sample leaves the delay just before 2010 + 3840 = 5850, and 5 ms (240
        // samples) are allowed after that, so from 6090 on everything must be finite.
        const auto recovered = static_cast<size_t> (2010 + latency + static_cast<int> (0.005 * rate));
        int nonFinite = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = recovered; i < out[c].size(); ++i)
                nonFinite += ! std::isfinite (out[c][i]);
        EXPECT_EQ (nonFinite, 0);
        // Filter memory feeds back into itself, so a single NaN left there would spoil all later
        // output.
        for (double s : p->core.bellState)
            EXPECT_TRUE (std::isfinite (s));

        // the analysis kept working: a note is heard after the burst
        EXPECT_GE (p->core.note, 0);
    }

    // One broken channel leaves the other heard by the analysis.
    auto p = makeProcessor (rate, 2, 256);
    std::vector<std::vector<float>> in { std::vector<float> (4800, std::nanf ("")), testsig::sine (55.0, 0.4, rate, 4800) };
    runThrough (*p, in, 256);
    const auto levels = tonvel::takeHopLevels (p->core);
    // The broken channel counts as silence in the average of the two, so the sine of 0.4 is heard
    // at 0.2. Its RMS is 0.2 / sqrt(2), about -17 dB.
    EXPECT_NEAR (levels.l30, 20.0 * std::log10 (0.2 / std::sqrt (2.0)), 0.5);
}

TEST (Processor, HarmonicOffsetTakenOverAtTheNextBlockAndAtPrepare)
{
    auto p = makeProcessor (48000.0, 2);
    // The value is stored before the flag that announces it, so whoever sees the flag finds the
    // new value.
    p->harmOffsetShared.exchange (-3.5);
    p->harmOffsetChanged.exchange (true);
    // Storing alone changes nothing in core, which still has its starting value until a block
    // runs.
    EXPECT_DOUBLE_EQ (p->core.harmOffset, -8.0);
    // A block without samples is enough to take the offset over.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    EXPECT_DOUBLE_EQ (p->core.harmOffset, -3.5);
    EXPECT_FALSE (p->harmOffsetChanged.load());

    // The flag is already down here, so prepareToPlay must take the shared value regardless of it:
    // the 1.0 written by hand gives way to -3.5.
    p->core.harmOffset = 1.0;
    p->prepareToPlay (48000.0, 512);
    EXPECT_DOUBLE_EQ (p->core.harmOffset, -3.5);
}

} // namespace
