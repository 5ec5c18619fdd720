#pragma once

// The built LV2 driven through its C entry points, as a host that does not play by the
// rules would: the features, options, port connections and state it gives are the
// test's to choose.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rawlv2
{

// The plug-in's ports, as its description lists them (lv2info shows the same).
enum Port : std::uint32_t
{
    inLeft,
    inRight,
    outLeft,
    outRight,
    eventsIn,
    eventsOut,
    latency,
    freeWheeling,
    enabled,
    firstControl
};
constexpr std::uint32_t numControls = 7;

struct UridMap
{
    static LV2_URID map (LV2_URID_Map_Handle self, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (self)->ids;
        return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
    }
    LV2_URID operator() (const char* uri) { return map (this, uri); }
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, &UridMap::map };
};

inline const LV2_Descriptor* descriptor()
{
    static void* library = dlopen (TONVEL_LV2_DIR "/Tonvel.lv2/libTonvel.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    return entry != nullptr ? entry (0) : nullptr;
}

// An atom sequence port buffer of the size hosts commonly give.
struct Sequence
{
    Sequence() { clearForPlugin(); }
    // As a host does before each run: the whole buffer is the plug-in's to fill.
    void clearForPlugin()
    {
        header().atom.size = static_cast<std::uint32_t> (sizeof (bytes) - sizeof (LV2_Atom));
        header().atom.type = 0;
    }
    // An empty input sequence.
    void empty (LV2_URID sequenceType)
    {
        header().atom.size = sizeof (LV2_Atom_Sequence_Body);
        header().atom.type = sequenceType;
        header().body.unit = 0;
        header().body.pad = 0;
    }
    LV2_Atom_Sequence& header() { return *reinterpret_cast<LV2_Atom_Sequence*> (bytes.data()); }
    alignas (8) std::array<std::uint8_t, 16384> bytes {};
};

// One instance with every port connected to buffers of `longest` samples, unless the
// test disconnects some.
class Host
{
public:
    // `maximum` is the maxBlockLength option (a 32-bit integer), or none when empty.
    Host (double rate, std::vector<std::int32_t> maximum = { 4096 }, std::uint32_t longest = 4096)
        : audio (4, std::vector<float> (longest, 0.0f))
    {
        maximumValue = maximum.empty() ? 0 : maximum.front();
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t),
                             map (LV2_ATOM__Int), &maximumValue });
        if (maximum.empty())
            options.clear();
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        features = { { LV2_URID__map, &map.feature }, { LV2_BUF_SIZE__boundedBlockLength, nullptr }, { LV2_OPTIONS__options, options.data() } };
        for (auto& f : features)
            featureList.push_back (&f);
        featureList.push_back (nullptr);

        lv2 = descriptor();
        if (lv2 != nullptr)
            handle = lv2->instantiate (lv2, rate, TONVEL_LV2_DIR "/Tonvel.lv2/", featureList.data());
        if (handle == nullptr)
            return;
        for (std::uint32_t port = inLeft; port <= outRight; ++port)
            connect (port, audio[port].data());
        eventInput.empty (map (LV2_ATOM__Sequence));
        connect (eventsIn, &eventInput.header());
        connect (eventsOut, &eventOutput.header());
        connect (latency, &latencyValue);
        connect (freeWheeling, &freeWheelingValue);
        connect (enabled, &enabledValue);
        for (std::uint32_t i = 0; i < numControls; ++i)
            connect (firstControl + i, &controls[i]);
    }
    ~Host()
    {
        if (handle != nullptr)
            lv2->cleanup (handle);
    }
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    bool started() const { return handle != nullptr; }
    LV2_Handle handleForTests() const { return handle; }
    void connect (std::uint32_t port, void* data) { lv2->connect_port (handle, port, data); }
    void activate() { lv2->activate (handle); }
    void run (std::uint32_t frames)
    {
        eventOutput.clearForPlugin();
        lv2->run (handle, frames);
    }

    const LV2_State_Interface* state() const
    {
        return static_cast<const LV2_State_Interface*> (lv2->extension_data (LV2_STATE__interface));
    }

    UridMap map;
    std::vector<std::vector<float>> audio;
    Sequence eventInput, eventOutput;
    float latencyValue = -1.0f;
    float freeWheelingValue = 0.0f;
    float enabledValue = 1.0f;
    // the parameters' defaults, in the description's order
    std::array<float, numControls> controls { -18.0f, 1.0f, 80.0f, 50.0f, 65.0f, 6.0f, 0.0f };

private:
    std::int32_t maximumValue = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    const LV2_Descriptor* lv2 = nullptr;
    LV2_Handle handle = nullptr;
};

} // namespace rawlv2
