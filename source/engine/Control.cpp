/*
 * Passes requests on to the processor and adds what surrounds them: a size check, a comparison
 * with the current value, a notice to the host. Delta, Live and the pitch curve tell the host only
 * when the value differs, whereas setHarmOffset does so on each call. Host parameters go through
 * Param instead, which keeps pointers into the parameter state and so must not outlive it.
 */
#include "engine/Control.h"

#include "engine/TonvelProcessor.h"
#include "engine/state/StateFormat.h"

#include <limits>

namespace tonvel
{

// row is declared first and so initialised first; both lookups need its id.
Param::Param (juce::AudioProcessorValueTreeState& state, ParamIndex index)
    : row (&paramTable[static_cast<size_t> (index)]),
      raw (state.getRawParameterValue (row->id)),
      parameter (state.getParameter (row->id))
{
    jassert (raw != nullptr && parameter != nullptr);
}

void Param::set (float v) const { setAsGesture (*parameter, v); }

Control::Control (TonvelProcessor& p) : processor (p)
{
    params.reserve (numParams);
    // Added in ParamIndex order, because param() and the named accessors use the index as
    // position.
    for (int i = 0; i < numParams; ++i)
        params.emplace_back (p.parameters, static_cast<ParamIndex> (i));
}

StateAnswer Control::applyState (const void* data, size_t size)
{
    // The processor takes an int, so a larger size is refused before the cast could change it.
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

namespace
{
// Neither is a parameter, so without this a host would not know the project changed.
void tellHostStateChanged (juce::AudioProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged (true));
}
} // namespace

void Control::setDelta (bool on)
{
    // exchange stores the new value and returns the old one in a single step.
    if (processor.deltaShared.exchange (on) != on)
        tellHostStateChanged (processor);
}

void Control::setLive (bool on)
{
    if (processor.liveShared.load() == on)
        return;
    processor.setLive (on);
    tellHostStateChanged (processor);
}

void Control::setPitchCurve (const PitchCurve& curve)
{
    // After previewPitchCurve the processor already holds the curve, so setting the same one
    // returns here without telling the host; a drag therefore ends with announceStateChange.
    if (processor.pitchCurve() == curve)
        return;
    processor.setPitchCurve (curve);
    tellHostStateChanged (processor);
}

void Control::announceStateChange() { tellHostStateChanged (processor); }

int Control::hopSamples() const noexcept { return processor.hopSamples(); }

double Control::harmOffset() const noexcept { return processor.harmOffsetShared.load(); }

void Control::setHarmOffset (double offsetDb)
{
    processor.harmOffsetShared.store (usableHarmOffset (offsetDb));
    // Raised after the offset is stored, so a reader that sees the flag and then loads finds this
    // offset or a later one.
    processor.harmOffsetChanged.store (true);
    tellHostStateChanged (processor);
}

juce::AudioProcessorValueTreeState& Control::parameterState() noexcept { return processor.parameters; }

const Core& Control::engine() const noexcept { return processor.core; }

} // namespace tonvel
