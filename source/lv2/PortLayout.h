#pragma once

#include <array>
#include <cstdint>

// Where each LV2 port sits. The framework numbers its ports itself: its audio inputs, its
// audio outputs, then its own ports in FrameworkPort's order; the parameters' control
// ports follow them. The plug-in's ports, its entry point and its description all take
// their indices from here, and the description writer holds the framework's own
// description to it, so a framework that numbers otherwise stops the build instead of
// reaching a host.
namespace tonvel::lv2
{

enum class FrameworkPort : std::uint32_t
{
    eventsIn,
    eventsOut,
    latency,
    freeWheeling,
    enabled
};

// The symbols the framework gives its own ports, in FrameworkPort's order.
inline constexpr std::array<const char*, 5> frameworkPortSymbols { "in", "out", "latency", "freeWheeling", "enabled" };

struct PortLayout
{
    std::uint32_t audioInputs = 0;
    std::uint32_t audioOutputs = 0;

    constexpr std::uint32_t audioPorts() const noexcept { return audioInputs + audioOutputs; }
    constexpr std::uint32_t index (FrameworkPort port) const noexcept
    {
        return audioPorts() + static_cast<std::uint32_t> (port);
    }
    constexpr std::uint32_t firstControl() const noexcept
    {
        return audioPorts() + static_cast<std::uint32_t> (frameworkPortSymbols.size());
    }
};

} // namespace tonvel::lv2
