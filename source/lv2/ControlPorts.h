#pragma once

#include "engine/Parameters.h"
#include "lv2/PortLayout.h"

#include <array>
#include <atomic>
#include <cstdint>

// The LV2 plug-in offers each parameter as an input control port, in the parameter
// table's order after the framework's own ports. The host owns a control port's value;
// the plug-in may never write it, so a change made in the plug-in's window reaches the
// host only through the window's write function (HostEcho).
namespace tonvel::lv2
{

class ControlPorts
{
public:
    // Whether the processor's parameters are the table's, in its order.
    static bool matches (const juce::AudioProcessor&);
    // Message thread, before the first run; the processor must match.
    explicit ControlPorts (juce::AudioProcessor&);

    // The processor's ports, the framework's and ours.
    const PortLayout& layout() const noexcept { return portLayout; }
    std::uint32_t first() const noexcept { return portLayout.firstControl(); }
    bool owns (std::uint32_t port) const noexcept { return port >= first() && port - first() < numParams; }
    void connect (std::uint32_t port, const void* data) noexcept;

    // Audio thread, before each block: a port the host has moved since the last block
    // sets its parameter. A port left where it was changes nothing, so a restored state
    // holds against a host that keeps its ports at their defaults (a session saved before
    // the plug-in had them).
    void follow() noexcept;

    // The normalised value a port value gives its parameter. Any thread.
    float normalisedFor (std::size_t index, float portValue) const noexcept;

    juce::RangedAudioParameter& parameter (std::size_t index) const noexcept { return *parameters[index]; }

    // What follow() last set parameter `index` to, normalised (NaN before it ever did).
    // Read on the window's thread to tell the host's own moves from the window's.
    float setByHost (std::size_t index) const noexcept { return lastSetByHost[index].load (std::memory_order_relaxed); }

private:
    PortLayout portLayout;
    std::array<juce::RangedAudioParameter*, numParams> parameters {};
    std::array<const float*, numParams> ports {};
    std::array<float, numParams> lastSeen {};
    std::array<std::atomic<float>, numParams> lastSetByHost;
};

// The window's side: after the window (or anything else on its thread) moves a
// parameter, the host's control port is told, so its controls, automation and saved
// session show the real value. Moves that came from the host are not sent back.
class HostEcho
{
public:
    using Write = void (*) (void* controller, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data);
    HostEcho (const ControlPorts&, Write, void* controller);

    // The host telling the window what a port now holds.
    void portChanged (std::uint32_t port, float value) noexcept;
    // The window's thread, on each idle call.
    void tellHost();

private:
    const ControlPorts& ports;
    Write write;
    void* controller;
    std::array<float, numParams> hostHolds;
    std::array<float, numParams> seen;
};

} // namespace tonvel::lv2
