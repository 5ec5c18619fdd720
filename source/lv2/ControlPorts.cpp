/*
 * Carries parameter values both ways between the host's control ports and the processor. follow()
 * turns moved ports into parameter changes and records the normalised value it set; tellHost()
 * compares against that record to leave out the host's own moves, and writes the others back.
 * Values are compared exactly, so both directions convert port values through normalisedFor().
 */
#include "lv2/ControlPorts.h"

#include <cmath>
#include <limits>

namespace tonvel::lv2
{
namespace
{
// NaN equals nothing, itself included, so an entry not yet filled in never passes for a real
// value.
constexpr float none = std::numeric_limits<float>::quiet_NaN();
}

bool ControlPorts::matches (const juce::AudioProcessor& processor)
{
    const auto& params = processor.getParameters();
    // Parameters past the table's end are allowed; only the leading ones must match.
    if (params.size() < static_cast<int> (numParams))
        return false;
    for (std::size_t i = 0; i < numParams; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[static_cast<int> (i)]);
        if (ranged == nullptr || ranged->getParameterID() != paramTable[i].id)
            return false;
    }
    return true;
}

ControlPorts::ControlPorts (juce::AudioProcessor& processor)
    : portLayout { static_cast<std::uint32_t> (processor.getTotalNumInputChannels()),
                   static_cast<std::uint32_t> (processor.getTotalNumOutputChannels()) }
{
    jassert (matches (processor));
    for (std::size_t i = 0; i < numParams; ++i)
    {
        // The cast is unchecked and relies on matches() having found the right type at this index.
        parameters[i] = static_cast<juce::RangedAudioParameter*> (processor.getParameters()[static_cast<int> (i)]);
        lastSeen[i] = paramTable[i].defaultValue;
        lastSetByHost[i].store (none);
    }
}

void ControlPorts::connect (std::uint32_t port, const void* data) noexcept
{
    if (owns (port))
        ports[port - first()] = static_cast<const float*> (data);
}

float ControlPorts::normalisedFor (std::size_t index, float portValue) const noexcept
{
    const auto& row = paramTable[index];
    float value = usableValue (row, portValue);
    if (row.isBool)
        value = value >= 0.5f ? 1.0f : 0.0f;
    return parameters[index]->convertTo0to1 (value);
}

void ControlPorts::follow() noexcept
{
    for (std::size_t i = 0; i < numParams; ++i)
    {
        if (ports[i] == nullptr)
            continue;
        const float value = *ports[i];
        // NaN is skipped before lastSeen is updated, so a port going from 3 to NaN and back to 3
        // does not count as moved.
        if (value == lastSeen[i] || std::isnan (value))
            continue;
        lastSeen[i] = value;
        const float normalised = normalisedFor (i, value);
        lastSetByHost[i].store (normalised, std::memory_order_relaxed);
        if (normalised != parameters[i]->getValue())
            parameters[i]->setValueNotifyingHost (normalised);
    }
}

HostEcho::HostEcho (const ControlPorts& portsIn, Write writeIn, void* controllerIn)
    : ports (portsIn), write (writeIn), controller (controllerIn)
{
    hostHolds.fill (none);
    seen.fill (none);
}

void HostEcho::portChanged (std::uint32_t port, float value) noexcept
{
    if (ports.owns (port))
        hostHolds[port - ports.first()] = value;
}

// The first call sends every value the host does not already hold: a host keeps its
// ports' own values when it restores a session saved without them.
void HostEcho::tellHost()
{
    if (write == nullptr)
        return;
    for (std::size_t i = 0; i < numParams; ++i)
    {
        const float now = ports.parameter (i).getValue();
        if (now == seen[i])
            continue;
        // Marked as seen even when nothing is sent, so a value the host already has is not looked
        // at again until the parameter changes.
        seen[i] = now;
        if (now == ports.setByHost (i) || (! std::isnan (hostHolds[i]) && now == ports.normalisedFor (i, hostHolds[i])))
            continue;
        // The port carries the parameter's real range, not the 0 to 1 value compared above.
        const float value = ports.parameter (i).convertFrom0to1 (now);
        hostHolds[i] = value;
        // In the LV2 UI interface, format 0 means a single plain float for a control port, so the
        // size must be that of a float.
        write (controller, ports.first() + static_cast<std::uint32_t> (i), sizeof (float), 0, &value);
    }
}

} // namespace tonvel::lv2
