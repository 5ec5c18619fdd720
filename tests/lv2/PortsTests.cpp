// The LV2's parameters as control ports: the host's ports move the parameters, the
// window's moves reach the host's ports, and neither echoes the other.
#include "ProcessorFixture.h"
#include "lv2/ControlPorts.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using tonvel::lv2::ControlPorts;
using tonvel::lv2::HostEcho;

// A host: owns one float per port, and records what the window writes to it.
struct FakeHost
{
    explicit FakeHost (ControlPorts& ports) : controls (ports)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            values[i] = tonvel::paramTable[i].defaultValue;
            controls.connect (controls.first() + static_cast<std::uint32_t> (i), &values[i]);
        }
    }
    static void write (void* self, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data)
    {
        auto& host = *static_cast<FakeHost*> (self);
        ASSERT_EQ (size, sizeof (float));
        ASSERT_EQ (format, 0u);
        const float value = *static_cast<const float*> (data);
        host.written.emplace_back (port, value);
        host.values[port - host.controls.first()] = value; // a host takes a window's write into its port
    }
    // As a host does when it opens a window: every port's value.
    void showWindow (HostEcho& echo)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            echo.portChanged (controls.first() + static_cast<std::uint32_t> (i), values[i]);
    }
    void setPort (tonvel::ParamIndex p, float v, HostEcho* echo = nullptr)
    {
        values[p] = v;
        if (echo != nullptr)
            echo->portChanged (controls.first() + static_cast<std::uint32_t> (p), v);
    }

    ControlPorts& controls;
    std::array<float, tonvel::numParams> values {};
    std::vector<std::pair<std::uint32_t, float>> written;
};

float valueOf (TonvelProcessor& p, tonvel::ParamIndex index)
{
    auto* param = static_cast<juce::RangedAudioParameter*> (p.getParameters()[index]);
    return param->convertFrom0to1 (param->getValue());
}

void setFromWindow (TonvelProcessor& p, tonvel::ParamIndex index, float value)
{
    auto* param = static_cast<juce::RangedAudioParameter*> (p.getParameters()[index]);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A stereo processor with its ports in a host that has shown the window every value.
struct Rig
{
    Rig() { host.showWindow (echo); }
    std::unique_ptr<TonvelProcessor> processor = makeProcessor (48000.0, 2);
    ControlPorts controls { *processor };
    FakeHost host { controls };
    HostEcho echo { controls, FakeHost::write, &host };
};

std::uint32_t portOf (const ControlPorts& controls, tonvel::ParamIndex index)
{
    return controls.first() + static_cast<std::uint32_t> (index);
}

TEST (Lv2Ports, PortsFollowTheFrameworksOwnAndMatchTheTable)
{
    // The framework's events in and out and latency follow the audio ports, then its
    // free-wheeling and enabled ports, then ours.
    struct Case
    {
        int channels;
        std::uint32_t eventsIn, eventsOut, latency, first;
    };
    for (const auto& c : { Case { 2, 4, 5, 6, 9 }, Case { 1, 2, 3, 4, 7 } })
    {
        auto processor = makeProcessor (48000.0, c.channels);
        ASSERT_TRUE (ControlPorts::matches (*processor));
        const ControlPorts controls (*processor);
        const auto& layout = controls.layout();
        EXPECT_EQ (layout.index (tonvel::lv2::FrameworkPort::eventsIn), c.eventsIn) << c.channels;
        EXPECT_EQ (layout.index (tonvel::lv2::FrameworkPort::eventsOut), c.eventsOut) << c.channels;
        EXPECT_EQ (layout.index (tonvel::lv2::FrameworkPort::latency), c.latency) << c.channels;
        EXPECT_EQ (controls.first(), c.first) << c.channels;
        EXPECT_TRUE (controls.owns (c.first) && controls.owns (c.first + 6) && ! controls.owns (c.first + 7)
                     && ! controls.owns (c.first - 1))
            << c.channels;
    }

    struct Bare : juce::AudioProcessor
    {
        const juce::String getName() const override { return "bare"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    } bare;
    EXPECT_FALSE (ControlPorts::matches (bare)) << "a processor without the table's parameters";
}

TEST (Lv2Ports, TheHostsPortsMoveTheParametersAndAreNotEchoed)
{
    Rig rig;
    auto& [p, controls, host, echo] = rig;
    echo.tellHost(); // the first call: the host already holds every value
    EXPECT_TRUE (host.written.empty());

    struct Case
    {
        tonvel::ParamIndex param;
        float port;
        float heard;
    };
    const Case cases[] = {
        { tonvel::paramTarget, -24.5f, -24.5f },
        { tonvel::paramMaxCorr, 40.0f, 12.0f },  // held to the range
        { tonvel::paramBefore, 0.7f, 1.0f },     // a toggle is on or off
        { tonvel::paramAuto, 0.2f, 0.0f },
        { tonvel::paramFund, std::numeric_limits<float>::quiet_NaN(), 80.0f }, // ignored
    };
    for (const auto& c : cases)
    {
        host.setPort (c.param, c.port, &echo);
        controls.follow();
        EXPECT_FLOAT_EQ (valueOf (*p, c.param), c.heard) << tonvel::paramTable[c.param].id;
        echo.tellHost();
    }
    // A range-held or rounded value is the plug-in's own reading of the host's value,
    // not a move of its own: nothing goes back.
    EXPECT_TRUE (host.written.empty());
}

TEST (Lv2Ports, TheWindowsMovesReachTheHostOnce)
{
    Rig rig;
    auto& [p, controls, host, echo] = rig;
    echo.tellHost();

    setFromWindow (*p, tonvel::paramGroove, 30.0f);
    setFromWindow (*p, tonvel::paramBefore, 1.0f);
    echo.tellHost();
    echo.tellHost();
    const std::vector<std::pair<std::uint32_t, float>> expected { { portOf (controls, tonvel::paramGroove), 30.0f },
                                                                  { portOf (controls, tonvel::paramBefore), 1.0f } };
    EXPECT_EQ (host.written, expected);

    // The host's port now holds the window's value: the next block keeps it.
    controls.follow();
    EXPECT_FLOAT_EQ (valueOf (*p, tonvel::paramGroove), 30.0f);
    EXPECT_FLOAT_EQ (valueOf (*p, tonvel::paramBefore), 1.0f);
}

// A session saved before the plug-in had ports: the host leaves them at their defaults
// and restores the state. The restored values stand, and the window tells the host.
TEST (Lv2Ports, AStateRestoredUnderDefaultPortsHoldsAndReachesTheHost)
{
    Rig rig;
    auto& [p, controls, host, echo] = rig;

    setFromWindow (*p, tonvel::paramTarget, -30.0f); // as a restore sets it
    controls.follow();
    EXPECT_FLOAT_EQ (valueOf (*p, tonvel::paramTarget), -30.0f);

    echo.tellHost();
    ASSERT_EQ (host.written.size(), 1u);
    EXPECT_EQ (host.written[0].first, portOf (controls, tonvel::paramTarget));
    EXPECT_FLOAT_EQ (host.written[0].second, -30.0f);
}

} // namespace
