/*
 * Saves and restores processors through the host's own state calls and checks that every parameter
 * then reads exactly what the blob holds. The expected values come from the blob's XML, converted
 * to the normalised range, and not from the values set, since a set value may be rounded when it
 * is stored. Both lists follow tonvel::paramTable, so they compare element by element.
 */
#include "ProcessorFixture.h"
#include "engine/Control.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// What a restore must give every parameter: the normalised form of the value stored
// in the blob, read back from the blob's own XML.
std::vector<float> storedNormalised (TonvelProcessor& p, const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    std::vector<float> out;
    for (const auto& row : tonvel::paramTable)
    {
        auto* param = tonvel::Control (p).parameterState().getParameter (row.id);
        auto* child = xml != nullptr ? xml->getChildByAttribute ("id", row.id) : nullptr;
        // A missing child, or a blob that is not XML, gives -1, which no normalised value from 0
        // to 1 can equal.
        out.push_back (child != nullptr ? param->convertTo0to1 ((float) child->getDoubleAttribute ("value")) : -1.0f);
    }
    return out;
}

std::vector<float> normalisedValues (TonvelProcessor& p)
{
    std::vector<float> out;
    for (const auto& row : tonvel::paramTable)
        out.push_back (tonvel::Control (p).parameterState().getParameter (row.id)->getValue());
    return out;
}

// Sets raw host values, so an on/off parameter can be handed something in between, like 0.3.
void setRandomly (TonvelProcessor& p, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (unit (random));
}

// A host sets any normalised value, saves, sets others and restores: every parameter
// then reads what was stored, on/off parameters included, in the same processor or
// in a new one.
TEST (ExactRestore, RandomValuesSavedThenRestoredReadExactlyAsStored)
{
    // A fixed seed, so a failing round fails again on the next run.
    std::mt19937 random (20261216u);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        TonvelProcessor p;
        setRandomly (p, random);
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        const auto stored = storedNormalised (p, blob);

        // Moves the parameters off the saved values, so the restore has something to undo.
        setRandomly (p, random);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (normalisedValues (p), stored);

        TonvelProcessor other;
        setRandomly (other, random);
        other.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (normalisedValues (other), stored);
    }
}

TEST (ExactRestore, OnOffParametersLeftInBetweenSnapToTheStoredState)
{
    // In the first four cases the held value already reads as the stored state: 0.206 counts as
    // off, yet its normalised value is not 0. A restore that compared on/off readings alone would
    // leave it there.
    struct Case { const char* id; float heldNormalised; float storedValue; };
    const Case cases[] = { { "auto", 0.206f, 0.0f }, { "auto", 0.5f, 1.0f }, { "before", 0.49f, 0.0f },
                           { "before", 0.9f, 1.0f }, { "before", 0.1f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " held at " + juce::String (c.heldNormalised));
        TonvelProcessor source;
        setParam (source, c.id, c.storedValue);
        juce::MemoryBlock blob;
        source.getStateInformation (blob);

        TonvelProcessor p;
        auto* param = tonvel::Control (p).parameterState().getParameter (c.id);
        param->setValueNotifyingHost (c.heldNormalised);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (param->getValue(), c.storedValue);
        EXPECT_EQ (tonvel::Control (p).parameterState().getRawParameterValue (c.id)->load(), c.storedValue);
    }
}

} // namespace
