#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace Steinberg::Vst
{
class IComponentHandler;
}

// VST3 hosts that keep their own copy of the parameter values (Carla) fill it only when
// the plug-in tells them the values changed. The framework tells them after a project's
// state reaches the controller, never for a fresh instance or after an activation, so
// such a host shows every control at zero until the project is loaded again. This says
// it whenever the values may be news: when the host hands over its handler, after each
// activation and after each restore. Nothing happens outside a VST3 host.
class ValuesNotice
{
public:
    ValuesNotice() = default;
    ~ValuesNotice();
    ValuesNotice (const ValuesNotice&) = delete;
    ValuesNotice& operator= (const ValuesNotice&) = delete;

    // The host's UI thread: its component handler, or null.
    void setHandler (Steinberg::FUnknown* handler);

    // Tells the host when called on its UI thread, the only thread it may be told on
    // (activations and restores come from there); elsewhere, nothing.
    void announce();

private:
    Steinberg::Vst::IComponentHandler* handler = nullptr; // a reference of our own
    std::atomic<std::thread::id> hostThread {};
};
