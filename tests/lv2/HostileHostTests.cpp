// The LV2 in hosts that break the rules or read early: bounds that are no bounds,
// ports left unconnected, a latency read before the first block, crafted state
// strings, and the messages it sends back.
#include "RawLv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace
{
using rawlv2::Host;

bool allFinite (const Host& host)
{
    for (std::uint32_t port = rawlv2::outLeft; port <= rawlv2::outRight; ++port)
        for (float v : host.audio[port])
            if (! std::isfinite (v))
                return false;
    return true;
}

void fillWithBass (Host& host)
{
    for (std::uint32_t port = rawlv2::inLeft; port <= rawlv2::inRight; ++port)
        for (size_t i = 0; i < host.audio[port].size(); ++i)
            host.audio[port][i] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 55.0 * static_cast<double> (i) / 48000.0));
}

// Each case runs in a child process: a crash fails its case, not the suite.
TEST (Lv2HostileHost, BrokenBoundsAndUnconnectedPortsNeitherCrashNorSoundWrong)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ASSERT_NE (rawlv2::descriptor(), nullptr) << "the built LV2 bundle";

    struct Case
    {
        const char* host;
        std::vector<std::int32_t> maximum;
        std::vector<std::uint32_t> unconnected;
        std::uint32_t frames;
    };
    const Case cases[] = {
        { "maximum block length -1", { -1 }, {}, 4096 },
        { "maximum block length 0", { 0 }, {}, 1024 },
        { "maximum block length of two billion", { 2000000000 }, {}, 4096 },
        { "right audio input unconnected", { 4096 }, { rawlv2::inRight }, 4096 },
        { "both audio inputs unconnected", { 4096 }, { rawlv2::inLeft, rawlv2::inRight }, 4096 },
        { "event output unconnected", { 4096 }, { rawlv2::eventsOut }, 4096 },
        { "event input unconnected", { 4096 }, { rawlv2::eventsIn }, 4096 },
        { "every port but the outputs unconnected", { 4096 },
          { rawlv2::inLeft, rawlv2::inRight, rawlv2::eventsIn, rawlv2::eventsOut, rawlv2::latency, rawlv2::freeWheeling,
            rawlv2::enabled },
          4096 },
        { "a block of no samples", { 4096 }, {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        const auto check = [&c] {
            Host host (48000.0, c.maximum);
            if (! host.started())
                std::exit (3);
            fillWithBass (host);
            for (auto port : c.unconnected)
                host.connect (port, nullptr);
            host.activate();
            for (int block = 0; block < 30; ++block)
                host.run (c.frames);
            std::exit (allFinite (host) ? 0 : 4);
        };
        EXPECT_EXIT (check(), ::testing::ExitedWithCode (0), "");
    }
}

// A silent input on an unconnected port: the connected side still comes through,
// 80 ms later.
TEST (Lv2HostileHost, AnUnconnectedInputIsHeardAsSilence)
{
    Host host (48000.0);
    ASSERT_TRUE (host.started());
    host.controls[6] = 1.0f; // Listen Before: the input, delayed
    fillWithBass (host);
    host.connect (rawlv2::inRight, nullptr);
    host.activate();
    double left = 0.0, right = 0.0;
    for (int block = 0; block < 4; ++block)
    {
        host.run (4096);
        for (float v : host.audio[rawlv2::outLeft])
            left = std::max (left, static_cast<double> (std::abs (v)));
        for (float v : host.audio[rawlv2::outRight])
            right = std::max (right, static_cast<double> (std::abs (v)));
    }
    EXPECT_NEAR (left, 0.5, 0.01);
    EXPECT_EQ (right, 0.0);
}

TEST (Lv2HostileHost, TheLatencyIsThereBeforeTheFirstBlock)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Host host (rate);
        ASSERT_TRUE (host.started());
        EXPECT_EQ (host.latencyValue, static_cast<float> (std::lround (0.08 * rate))) << "once connected";
        host.latencyValue = -1.0f;
        host.activate();
        EXPECT_EQ (host.latencyValue, static_cast<float> (std::lround (0.08 * rate))) << "after activation";
    }
}

// A host's state store with one string under one key.
struct OneString
{
    static const void* retrieve (LV2_State_Handle self, std::uint32_t key, size_t* size, std::uint32_t* type, std::uint32_t* flags)
    {
        auto& s = *static_cast<OneString*> (self);
        if (key != s.key)
            return nullptr;
        *size = s.text.size() + 1;
        *type = s.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.text.c_str();
    }
    static LV2_State_Status store (LV2_State_Handle self, std::uint32_t key, const void* value, size_t size, std::uint32_t type,
                                   std::uint32_t)
    {
        auto& s = *static_cast<OneString*> (self);
        s.key = key;
        s.type = type;
        s.text.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0);
        return LV2_STATE_SUCCESS;
    }
    std::uint32_t key = 0;
    std::uint32_t type = 0;
    std::string text;
};

// The framework decodes the state string with the byte count written at its head;
// crafted counts are refused before anything is allocated, and the plug-in keeps what
// it had. A string the plug-in saved itself still restores.
TEST (Lv2HostileHost, CraftedStateStringsAreRefusedAndTheHostLives)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const char* crafted[] = { "-7.0", "100000000.A", "2000000000.A", "99999999999.AAAA", "1048577." };
    for (const char* text : crafted)
    {
        SCOPED_TRACE (text);
        const auto check = [text] {
            Host host (48000.0);
            const auto* state = host.state();
            if (! host.started() || state == nullptr)
                std::exit (3);
            host.activate();
            host.run (512);
            OneString saved;
            if (state->save (host.handleForTests(), OneString::store, &saved, 0, nullptr) != LV2_STATE_SUCCESS)
                std::exit (4);
            OneString hostile = saved;
            hostile.text = text;
            if (state->restore (host.handleForTests(), OneString::retrieve, &hostile, 0, nullptr) == LV2_STATE_SUCCESS)
                std::exit (5);
            OneString after;
            state->save (host.handleForTests(), OneString::store, &after, 0, nullptr);
            std::exit (after.text == saved.text ? 0 : 6);
        };
        EXPECT_EXIT (check(), ::testing::ExitedWithCode (0), "");
    }

    Host host (48000.0);
    ASSERT_TRUE (host.started());
    OneString saved;
    ASSERT_EQ (host.state()->save (host.handleForTests(), OneString::store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ (host.state()->restore (host.handleForTests(), OneString::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
}

// The description declares no patch properties, so a patch:Set in the output is a
// message about something the host never heard of (Ardour logs a warning for each).
TEST (Lv2HostileHost, ParameterChangesSendNoPatchMessages)
{
    Host host (48000.0);
    ASSERT_TRUE (host.started());
    host.activate();
    const auto object = host.map (LV2_ATOM__Object);
    const auto patchSet = host.map (LV2_PATCH__Set);
    int events = 0, patches = 0;
    for (int block = 0; block < 8; ++block)
    {
        host.controls[0] = -30.0f + static_cast<float> (block); // the target moves every block
        host.controls[2] = 40.0f + static_cast<float> (block);
        host.run (512);
        LV2_ATOM_SEQUENCE_FOREACH (&host.eventOutput.header(), event)
        {
            ++events;
            if (event->body.type == object && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == patchSet)
                ++patches;
        }
    }
    EXPECT_EQ (patches, 0) << "of " << events << " events";
}

} // namespace
