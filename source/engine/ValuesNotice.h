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
// state reaches the controller, never for a fresh instance, so such a host shows every
// control at zero until the project is loaded again. This says it once, at the first
// activation, and only while no value has moved: a host that has set a value or restored
// a state holds the values already. Saying it at other times does harm. The framework's
// own host answers by copying the controller's values over its own without passing them
// on to the processor, so a value the host has set but not yet handed to the controller
// would be lost on the host's side while the processor goes on to take it.
// Nothing happens outside a VST3 host.
class ValuesNotice
{
public:
    ValuesNotice() = default;
    ~ValuesNotice();
    ValuesNotice (const ValuesNotice&) = delete;
    ValuesNotice& operator= (const ValuesNotice&) = delete;

    // The host's UI thread: its component handler, or null.
    void setHandler (Steinberg::FUnknown* handler);

    // An activation, with whether every value still stands where the instance began.
    // Tells the host the first time it is called on the host's UI thread (activations
    // come from there) with the values untouched; elsewhere and afterwards, nothing.
    void activated (bool valuesUntouched);

private:
    Steinberg::Vst::IComponentHandler* handler = nullptr; // a reference of our own
    std::atomic<std::thread::id> hostThread {};
    std::atomic<bool> told { false };
};
