/*
 * Drives a TonvelProcessor through tonvel::Control and checks what a caller gets back: parameter
 * values, learn answers, state answers and frames. A value that was set is compared with the
 * parameter state at once, but with the engine only after a processBlock call, because that is
 * when the engine takes it over. Blocks of zero samples hand over settings and commands without
 * playing any audio. Two tests use a bare tonvel::Core instead and tie its fields to the same
 * parameter table.
 */
#include "ProcessorFixture.h"
#include "Signals.h"

#include "engine/Control.h"

#include <gtest/gtest.h>

namespace
{

// Plays exactly this many samples, in blocks of 512 with a shorter last one: 1000 samples go as
// 512 and 488. The frame test depends on the exact count.
void runSilence (TonvelProcessor& p, int samples)
{
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += 512)
    {
        juce::AudioBuffer<float> buffer (2, std::min (512, samples - done));
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// Stopping only posts the command, so there is no answer to take until the empty block has run.
void endLearning (TonvelProcessor& p, tonvel::Control& c)
{
    c.stopLearning();
    juce::AudioBuffer<float> empty (2, 0); // the engine takes the command at the start of a block
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
}

TEST (Control, ParamHandlesFollowTheTableAndSetInTheirOwnUnits)
{
    TonvelProcessor p;
    tonvel::Control c (p);
    for (int i = 0; i < tonvel::numParams; ++i)
    {
        const auto index = static_cast<tonvel::ParamIndex> (i);
        const auto& row = tonvel::paramTable[static_cast<size_t> (i)];
        SCOPED_TRACE (row.id);
        const auto param = c.param (index);
        EXPECT_STREQ (param.info().id, row.id);
        EXPECT_EQ (param.value(), row.defaultValue);
        // On/off rows have just two values, so they flip (a default of 1 gives 1 - 1 = 0); the
        // rest go a quarter of the way up their range.
        const float value = row.isBool ? 1.0f - row.defaultValue : row.minValue + 0.25f * (row.maxValue - row.minValue);
        param.set (value);
        EXPECT_NEAR (c.parameterState().getRawParameterValue (row.id)->load(), value, 0.05f);
        // The request may be rounded on its way through the normalised range, hence the tolerance
        // above; the handle and the stored parameter must still agree exactly.
        EXPECT_EQ (param.value(), c.parameterState().getRawParameterValue (row.id)->load());
    }
    EXPECT_STREQ (c.target().info().id, "target");
    EXPECT_STREQ (c.autoTarget().info().id, "auto");
    EXPECT_STREQ (c.listenBefore().info().id, "before");
}

// Each parameter lands in its own member of the engine and nowhere else: two rows
// swapped or sharing a member fail here.
TEST (Control, EachParameterReachesItsOwnEngineMemberAtTheNextBlock)
{
    for (size_t i = 0; i < tonvel::paramTable.size(); ++i)
    {
        const auto& changed = tonvel::paramTable[i];
        SCOPED_TRACE (changed.id);
        auto p = makeProcessor (48000.0, 2, 512);
        tonvel::Control c (*p);
        const auto param = c.param (static_cast<tonvel::ParamIndex> (i));
        param.set (changed.isBool ? 1.0f - changed.defaultValue : changed.minValue + 0.3f * (changed.maxValue - changed.minValue));
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        p->processBlock (empty, midi);
        for (const auto& row : tonvel::paramTable)
        {
            // Rows are compared by address, so just the one changed expects a new value. That
            // value is read back from the parameter, as rounding may have moved it from the one
            // requested.
            const float value = &row == &changed ? param.value() : row.defaultValue;
            EXPECT_EQ (tonvel::fieldValue (c.engine(), row.field), tonvel::engineValue (row, value)) << row.id;
        }
    }
}

// The engine on its own (the DSP tests, an output-only core) starts where a fresh
// plug-in does.
TEST (Control, AFreshEngineHoldsTheTableDefaults)
{
    const tonvel::Core fresh;
    for (const auto& row : tonvel::paramTable)
        EXPECT_EQ (tonvel::fieldValue (fresh, row.field), tonvel::engineValue (row, row.defaultValue)) << row.id;
}

// What a run reports it started from: the parameters and the harmonic offset, not the
// engine's buffers.
TEST (Control, SettingsCarryEveryParameterAndTheHarmonicOffset)
{
    tonvel::Core core;
    for (const auto& row : tonvel::paramTable)
        tonvel::setField (core, row.field, row.isBool ? 1.0f - row.defaultValue : tonvel::engineValue (row, row.maxValue));
    core.harmOffset = -3.25;
    // Filled so that the last check below fails if the settings are simply a copy of the whole
    // core.
    core.history.assign (16, 1.0f);
    const auto settings = tonvel::settingsOf (core);
    for (const auto& row : tonvel::paramTable)
        EXPECT_EQ (tonvel::fieldValue (settings, row.field), tonvel::fieldValue (core, row.field)) << row.id;
    EXPECT_EQ (settings.harmOffset, -3.25);
    EXPECT_TRUE (settings.history.empty());
}

TEST (Control, LearnAnswersAreTypedAndTakenOnce)
{
    auto p = makeProcessor (48000.0, 2, 512);
    tonvel::Control c (*p);
    EXPECT_EQ (c.takeLearnAnswer().kind, tonvel::LearnAnswer::Kind::none);

    c.startLearning();
    runSilence (*p, 48000);
    endLearning (*p, c);
    EXPECT_EQ (c.takeLearnAnswer().kind, tonvel::LearnAnswer::Kind::nothingHeard);
    EXPECT_EQ (c.takeLearnAnswer().kind, tonvel::LearnAnswer::Kind::none);

    // The pitches sit at -20 and -30 dB, and the target of -25 is midway between them. Averaging
    // the four notes would give -22.5 and miss it: a pitch played more often does not weigh more.
    const auto line = testsig::bassLine ({ { 33, -20.0, 0.4, 0.05 }, { 40, -30.0, 0.4, 0.05 },
                                           { 33, -20.0, 0.4, 0.05 }, { 33, -20.0, 0.4, 0.05 } }, 48000.0);
    c.startLearning();
    runThrough (*p, { line, line }, 512);
    endLearning (*p, c);
    const auto answer = c.takeLearnAnswer();
    ASSERT_EQ (answer.kind, tonvel::LearnAnswer::Kind::learned);
    EXPECT_NEAR (answer.target, -25.0f, 0.6f);
    // the learned offset is the one the state now keeps and the engine uses
    EXPECT_EQ (answer.harmOffset, c.harmOffset());
    EXPECT_EQ (answer.harmOffset, c.engine().harmOffset);
    EXPECT_EQ (c.takeLearnAnswer().kind, tonvel::LearnAnswer::Kind::none);
}

TEST (Control, StateAnswersSayWhetherTheBlobWasTaken)
{
    TonvelProcessor source;
    tonvel::Control from (source);
    from.target().set (-31.0f);
    const auto blob = from.state();

    TonvelProcessor p;
    tonvel::Control c (p);
    EXPECT_EQ (c.applyState (blob.getData(), blob.getSize()), tonvel::StateAnswer::accepted);
    EXPECT_NEAR (c.target().value(), -31.0f, 0.05f);

    // Away from both the blob's -31 and the foreign text's -40, so a refused state that still
    // wrote its target would show.
    c.target().set (-12.0f);
    const juce::String notOurs ("<OTHERPLUG><PARAM id=\"target\" value=\"-40\"/></OTHERPLUG>");
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (notOurs), foreign);
    // Nothing at all, a blob cut off after 8 bytes, and well-formed XML under another root name.
    const juce::MemoryBlock refused[] = { juce::MemoryBlock(), juce::MemoryBlock (blob.getData(), 8), foreign };
    for (const auto& bad : refused)
    {
        SCOPED_TRACE (bad.getSize());
        EXPECT_EQ (c.applyState (bad.getData(), bad.getSize()), tonvel::StateAnswer::refused);
        EXPECT_NEAR (c.target().value(), -12.0f, 0.05f);
    }
}

TEST (Control, HopSamplesSpaceTheFrames)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = makeProcessor (rate, 2, 512);
        tonvel::Control c (*p);
        const int hop = c.hopSamples();
        EXPECT_NEAR (hop / rate, 0.005, 0.0005); // about 5 ms
        runSilence (*p, 50 * hop);
        EXPECT_EQ (c.drainFrames ([] (const tonvel::Frame&) {}), 50);
        // The frame count carries on across blocks: after hop - 1 more samples nothing is due, and
        // the single sample that follows completes the frame.
        runSilence (*p, hop - 1);
        EXPECT_EQ (c.drainFrames ([] (const tonvel::Frame&) {}), 0);
        runSilence (*p, 1);
        int serialSum = 0;
        EXPECT_EQ (c.drainFrames ([&] (const tonvel::Frame& f) { serialSum += f.serial; }), 1);
        EXPECT_EQ (serialSum, 0); // silence carries no note
    }
}

} // namespace
