// The LV2 entry points: the framework's plug-in and window, wrapped so that the
// parameters are input control ports. The framework offers them as patch properties,
// which Ardour 7 never reads back (its controls sit at zero) and whose values the
// framework's own host does not refresh after a state restore; control ports are what
// every LV2 host reads, automates and stores.
//
// The LV2 target is built with the framework's entry points renamed (see the top-level
// CMakeLists.txt), so the headers below declare those under the new names, and the
// names are freed for ours here.
#include "engine/TonvelProcessor.h"
#include "lv2/BlockBound.h"
#include "lv2/ControlPorts.h"
#include "lv2/Description.h"
#include "lv2/PatchFilter.h"
#include "engine/state/StateBlob.h"
#include "engine/state/StateReader.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#undef lv2_descriptor
#undef lv2ui_descriptor

namespace
{
using tonvel::lv2::ControlPorts;
using tonvel::lv2::FrameworkPort;
using tonvel::lv2::HostEcho;

// How the framework's build step asks the plug-in to write its description.
constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";
struct TurtleRecall
{
    int (*doRecall) (const char* libraryPath);
};

const LV2_Descriptor& framework() { return *tonvelFrameworkLv2Descriptor (0); }
const LV2UI_Descriptor& frameworkUi() { return *tonvelFrameworkLv2UiDescriptor (0); }

template <typename Interface>
const Interface* frameworkExtension (const char* uri)
{
    return static_cast<const Interface*> (framework().extension_data (uri));
}

template <typename Interface>
const Interface* frameworkUiExtension (const char* uri)
{
    return static_cast<const Interface*> (frameworkUi().extension_data (uri));
}

struct Plugin
{
    Plugin (LV2_Handle innerIn, juce::AudioProcessor& processorIn, const tonvel::lv2::BlockBound& blockBound,
            const LV2_URID_Map& map)
        : inner (innerIn),
          processor (processorIn),
          controls (processorIn),
          bound (blockBound.longest()),
          audio (controls.layout().audioPorts()),
          silence (blockBound.longest(), 0.0f),
          patches (map),
          stateKey (map.map (map.handle, JucePlugin_LV2URI ":StateString")),
          stringType (map.map (map.handle, LV2_ATOM__String))
    {
    }
    std::uint32_t eventsInPort() const noexcept { return controls.layout().index (FrameworkPort::eventsIn); }
    std::uint32_t eventsOutPort() const noexcept { return controls.layout().index (FrameworkPort::eventsOut); }
    std::uint32_t latencyPort() const noexcept { return controls.layout().index (FrameworkPort::latency); }
    std::uint32_t numInputs() const noexcept { return controls.layout().audioInputs; }

    // The framework writes the latency only when it runs; a host may read it before.
    void writeLatency() const noexcept
    {
        if (latency != nullptr)
            *latency = static_cast<float> (processor.getLatencySamples());
    }

    LV2_Handle inner;
    juce::AudioProcessor& processor;
    ControlPorts controls;
    // The longest block the framework was prepared for: the host's bound or our own.
    // Longer blocks (from a host that gives none, or breaks its own) are cut to it, with
    // the host's buffers kept.
    std::uint32_t bound;
    std::vector<float*> audio;
    void* eventsIn = nullptr;
    LV2_Atom_Sequence* eventsOut = nullptr;
    float* latency = nullptr;
    // Not a sequence to the framework, so it reads no events from it.
    LV2_Atom_Sequence noEvents { { sizeof (LV2_Atom_Sequence_Body), 0 }, { 0, 0 } };
    // What the framework reads and writes in place of ports a broken host left
    // unconnected: an input of silence, and events nobody reads.
    std::vector<float> silence;
    alignas (LV2_Atom_Sequence) std::array<std::uint8_t, 8192> unreadEvents {};
    tonvel::lv2::PatchFilter patches;
    LV2_URID stateKey;
    LV2_URID stringType;
};

Plugin& pluginOf (LV2_Handle handle) { return *static_cast<Plugin*> (handle); }

// The framework reads every audio input and writes its events without looking whether
// the host connected them: an unconnected input is heard as silence, and an unconnected
// event output is written where nobody reads it.
float* audioFor (Plugin& plugin, uint32_t port, uint32_t offset)
{
    if (plugin.audio[port] != nullptr)
        return plugin.audio[port] + offset;
    return port < plugin.numInputs() ? plugin.silence.data() : nullptr;
}

// Before each run into the unread sequence: all of it is the framework's to fill again.
void clearUnreadEvents (Plugin& plugin) noexcept
{
    if (plugin.eventsOut == nullptr)
        reinterpret_cast<LV2_Atom_Sequence*> (plugin.unreadEvents.data())->atom.size =
            static_cast<uint32_t> (plugin.unreadEvents.size() - sizeof (LV2_Atom));
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const tonvel::lv2::BlockBound bound (features);
    if (! bound.usable())
        return nullptr;
    tonvel::takeLastCreatedProcessor();
    auto* inner = framework().instantiate (&framework(), rate, bundle, bound.features());
    if (inner == nullptr)
        return nullptr;
    auto* processor = tonvel::takeLastCreatedProcessor();
    if (processor == nullptr || ! ControlPorts::matches (*processor))
    {
        framework().cleanup (inner);
        return nullptr;
    }
    const auto* map = static_cast<const LV2_URID_Map*> (tonvel::lv2::Features::dataOf (features, LV2_URID__map));
    auto* plugin = new Plugin (inner, *processor, bound, *map);
    // Until the host connects them, the ports the framework never checks have stand-ins.
    for (uint32_t port = 0; port < plugin->numInputs(); ++port)
        framework().connect_port (inner, port, audioFor (*plugin, port, 0));
    framework().connect_port (inner, plugin->eventsOutPort(), plugin->unreadEvents.data());
    return plugin;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& plugin = pluginOf (handle);
    if (plugin.controls.owns (port))
    {
        plugin.controls.connect (port, data);
        return;
    }
    if (port < plugin.audio.size())
        plugin.audio[port] = static_cast<float*> (data);
    else if (port == plugin.eventsInPort())
        plugin.eventsIn = data;
    else if (port == plugin.eventsOutPort())
        plugin.eventsOut = static_cast<LV2_Atom_Sequence*> (data);
    else if (port == plugin.latencyPort())
        plugin.latency = static_cast<float*> (data);

    if (port < plugin.audio.size())
        framework().connect_port (plugin.inner, port, audioFor (plugin, port, 0));
    else if (port == plugin.eventsOutPort() && data == nullptr)
        framework().connect_port (plugin.inner, port, plugin.unreadEvents.data());
    else
        framework().connect_port (plugin.inner, port, data);
    if (port == plugin.latencyPort())
        plugin.writeLatency();
}

void activate (LV2_Handle handle)
{
    auto& plugin = pluginOf (handle);
    framework().activate (plugin.inner);
    plugin.writeLatency();
}

void dropPatchSets (Plugin& plugin)
{
    if (plugin.eventsOut != nullptr && plugin.eventsOut->atom.size >= sizeof (LV2_Atom_Sequence_Body))
        plugin.patches.dropPatchSets (*plugin.eventsOut);
}

// A block longer than the bound is cut into runs the framework accepts: its audio ports
// move along the host's buffers, and only the first run sees the host's events (the
// framework reads its event input afresh on every run). Each run writes the output
// events from the start, so the host receives the last run's.
void run (LV2_Handle handle, uint32_t frames)
{
    auto& plugin = pluginOf (handle);
    plugin.controls.follow();
    clearUnreadEvents (plugin);
    if (frames <= plugin.bound)
    {
        framework().run (plugin.inner, frames);
        dropPatchSets (plugin);
        return;
    }
    const auto capacity = plugin.eventsOut != nullptr ? plugin.eventsOut->atom.size : 0;
    for (uint32_t done = 0; done < frames;)
    {
        const auto length = std::min (plugin.bound, frames - done);
        for (uint32_t port = 0; port < plugin.audio.size(); ++port)
            framework().connect_port (plugin.inner, port, audioFor (plugin, port, done));
        if (done > 0)
        {
            framework().connect_port (plugin.inner, plugin.eventsInPort(), &plugin.noEvents);
            if (plugin.eventsOut != nullptr)
                plugin.eventsOut->atom.size = capacity;
            else
                clearUnreadEvents (plugin);
        }
        framework().run (plugin.inner, length);
        done += length;
    }
    for (uint32_t port = 0; port < plugin.audio.size(); ++port)
        framework().connect_port (plugin.inner, port, audioFor (plugin, port, 0));
    framework().connect_port (plugin.inner, plugin.eventsInPort(), plugin.eventsIn);
    dropPatchSets (plugin);
}

LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                            uint32_t flags, const LV2_Feature* const* features)
{
    const auto* inner = frameworkExtension<LV2_State_Interface> (LV2_STATE__interface);
    return inner->save (pluginOf (handle).inner, store, state, flags, features);
}

LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                               uint32_t flags, const LV2_Feature* const* features)
{
    // The framework decodes the state string with a byte count read from its head, so a
    // crafted count makes it allocate gigabytes or throw into the host; the count is
    // checked first. An exception from below is a refusal, never the host's.
    auto& plugin = pluginOf (handle);
    std::size_t size = 0;
    std::uint32_t type = 0, valueFlags = 0;
    const auto* text = static_cast<const char*> (retrieve (state, plugin.stateKey, &size, &type, &valueFlags));
    if (text != nullptr && type == plugin.stringType
        && ! tonvel::base64CountIsSafe (std::string_view (text, static_cast<std::size_t> (std::find (text, text + size, '\0') - text)),
                                        static_cast<std::size_t> (tonvel::maxStateBytes)))
        return LV2_STATE_ERR_UNKNOWN;
    try
    {
        const auto* inner = frameworkExtension<LV2_State_Interface> (LV2_STATE__interface);
        return inner->restore (plugin.inner, retrieve, state, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

int writeDescription (const char* libraryPath)
{
    const auto* inner = frameworkExtension<TurtleRecall> (turtleRecallUri);
    if (inner == nullptr || inner->doRecall == nullptr)
        return 1;
    if (const int failed = inner->doRecall (libraryPath))
        return failed;
    const auto path = juce::String::fromUTF8 (libraryPath);
    const auto library = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                          : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto error = tonvel::lv2::describeControlPorts (library.getSiblingFile ("dsp.ttl"));
    if (error.isEmpty())
        return 0;
    std::cerr << error << '\n';
    return 1;
}

// Every interface the framework hands out takes its own instance, so each is passed on
// with it; anything else it might offer is not offered.
const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { saveState, restoreState };
    static const TurtleRecall recall { writeDescription };
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return frameworkExtension<LV2_State_Interface> (uri) != nullptr ? &state : nullptr;
    if (std::strcmp (uri, turtleRecallUri) == 0)
        return &recall;
    return nullptr;
}

//==============================================================================
struct Window
{
    LV2UI_Handle inner;
    HostEcho echo;
};

Window& windowOf (LV2UI_Handle handle) { return *static_cast<Window*> (handle); }

LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // The framework's window reaches its processor through instance access, which the
    // host fills with our instance: it gets the framework's instead.
    auto* plugin = static_cast<Plugin*> (const_cast<void*> (tonvel::lv2::Features::dataOf (features, LV2_INSTANCE_ACCESS_URI)));
    if (plugin == nullptr)
        return nullptr;
    tonvel::lv2::Features copy (features);
    copy.set (LV2_INSTANCE_ACCESS_URI, plugin->inner);

    auto* inner = frameworkUi().instantiate (&frameworkUi(), pluginUri, bundle, write, controller, widget, copy.list());
    if (inner == nullptr)
        return nullptr;
    return new Window { inner, HostEcho (plugin->controls, write, controller) };
}

void cleanupUi (LV2UI_Handle handle)
{
    frameworkUi().cleanup (windowOf (handle).inner);
    delete &windowOf (handle);
}

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    auto& window = windowOf (handle);
    if (format == 0 && size == sizeof (float) && buffer != nullptr)
    {
        float value = 0.0f;
        std::memcpy (&value, buffer, sizeof (float));
        window.echo.portChanged (port, value);
    }
    frameworkUi().port_event (window.inner, port, size, format, buffer);
}

int idle (LV2UI_Handle handle)
{
    auto& window = windowOf (handle);
    window.echo.tellHost();
    return frameworkUiExtension<LV2UI_Idle_Interface> (LV2_UI__idleInterface)->idle (window.inner);
}

int resize (LV2UI_Feature_Handle handle, int width, int height)
{
    return frameworkUiExtension<LV2UI_Resize> (LV2_UI__resize)->ui_resize (windowOf (handle).inner, width, height);
}

uint32_t getOptions (LV2_Handle handle, LV2_Options_Option* options)
{
    return frameworkUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface)->get (windowOf (handle).inner, options);
}

uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
{
    return frameworkUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface)->set (windowOf (handle).inner, options);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    static const LV2UI_Resize resizeInterface { nullptr, resize };
    static const LV2_Options_Interface optionsInterface { getOptions, setOptions };
    const void* frameworks = frameworkUi().extension_data (uri);
    if (frameworks == nullptr)
        return nullptr;
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;
    if (std::strcmp (uri, LV2_UI__noUserResize) == 0)
        return frameworks;
    return nullptr;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || tonvelFrameworkLv2Descriptor (0) == nullptr)
        return nullptr;
    static const LV2_Descriptor descriptor { framework().URI,
                                             instantiate,
                                             connectPort,
                                             activate,
                                             run,
                                             [] (LV2_Handle handle) { framework().deactivate (pluginOf (handle).inner); },
                                             [] (LV2_Handle handle)
                                             {
                                                 framework().cleanup (pluginOf (handle).inner);
                                                 delete &pluginOf (handle);
                                             },
                                             extensionData };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0 || tonvelFrameworkLv2UiDescriptor (0) == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor { frameworkUi().URI, instantiateUi, cleanupUi, portEvent, uiExtensionData };
    return &descriptor;
}
