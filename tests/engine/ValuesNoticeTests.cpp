// A VST3 host that keeps its own copy of the values hears of them once, when a fresh
// instance is first activated; any other notice makes the framework's own host lose
// values it has set (see the host tests).
#include "engine/ValuesNotice.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Counts references and value notices. It lives on the test's stack, so release only lowers the
// count and never deletes.
struct CountingHandler final : Steinberg::Vst::IComponentHandler
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --refs; }
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
    {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        // The flags are a bit set: a restart that carries others besides the values flag still
        // counts once, and one without it adds nothing.
        valuesNotices += (flags & Steinberg::Vst::kParamValuesChanged) != 0 ? 1 : 0;
        return Steinberg::kResultOk;
    }
    // Starts at the test's own hold, so the count reads 2 while the notice keeps the handler and 1
    // once it has let go.
    int refs = 1;
    int valuesNotices = 0;
};

struct Activation
{
    bool onHostThread;
    bool untouched;
};
} // namespace

TEST (ValuesNotice, TheHostHearsOnceAndOnlyWhileAFreshInstanceIsFirstActivatedOnItsThread)
{
    struct Case
    {
        const char* what;
        std::vector<Activation> activations;
        int notices;
    };
    // In the second row the touched activation uses up the chance, so the untouched one after it
    // must stay silent. In the third the other thread uses up nothing, and the later activation on
    // the host's thread still brings the one notice.
    const Case cases[] = {
        { "fresh, activated three times", { { true, true }, { true, true }, { true, true } }, 1 },
        { "values set before the first activation", { { true, false }, { true, true } }, 0 },
        { "another thread first", { { false, true }, { true, true } }, 1 },
        { "never on the host's thread", { { false, true }, { false, true } }, 0 },
    };
    for (const auto& c : cases)
    {
        CountingHandler handler;
        {
            // Built on this thread, which the table calls the host's; the inner scope destroys it
            // before the counts are read.
            ValuesNotice notice;
            notice.setHandler (&handler);
            EXPECT_EQ (handler.refs, 2) << c.what;
            for (const auto& a : c.activations)
            {
                // Joining at once keeps the table's order and lets the handler count in plain
                // ints.
                if (a.onHostThread)
                    notice.activated (a.untouched);
                else
                    std::thread ([&] { notice.activated (a.untouched); }).join();
            }
        }
        EXPECT_EQ (handler.valuesNotices, c.notices) << c.what;
        EXPECT_EQ (handler.refs, 1) << c.what << ": the notice lets go of the handler";
    }
}
