#include "engine/Control.h"

#include "engine/TonvelProcessor.h"
#include "engine/dsp/Learning.h"

#include <limits>

namespace tonvel
{

Param::Param (juce::AudioProcessorValueTreeState& state, ParamIndex index)
    : row (&paramTable[static_cast<size_t> (index)]),
      raw (state.getRawParameterValue (row->id)),
      parameter (state.getParameter (row->id))
{
    jassert (raw != nullptr && parameter != nullptr);
}

void Param::set (float v) const { setAsGesture (*parameter, v); }

Control::Control (TonvelProcessor& p) : processor (p), fifo (p.frameFifo), ring (p.frames)
{
    params.reserve (numParams);
    for (int i = 0; i < numParams; ++i)
        params.emplace_back (p.parameters, static_cast<ParamIndex> (i));
}

void Control::startLearning() noexcept { processor.learnCommand.exchange (learnStart); }

void Control::stopLearning() noexcept { processor.learnCommand.exchange (learnStop); }

LearnAnswer Control::takeLearnAnswer() noexcept
{
    LearnAnswer answer;
    switch (processor.learnResult.exchange (resultNone))
    {
        case resultLearned:
            answer.kind = LearnAnswer::Kind::learned;
            answer.target = processor.learnedTarget.load();
            answer.harmOffset = processor.harmOffsetShared.load();
            break;
        case resultNothingHeard:
            answer.kind = LearnAnswer::Kind::nothingHeard;
            break;
        default:
            break;
    }
    return answer;
}

StateAnswer Control::applyState (const void* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return StateAnswer::refused;
    return processor.applyState (data, static_cast<int> (size)) ? StateAnswer::accepted : StateAnswer::refused;
}

juce::MemoryBlock Control::state() const
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

int Control::hopSamples() const noexcept { return processor.hopSamples(); }

} // namespace tonvel
