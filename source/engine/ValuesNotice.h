#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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
class ValuesNotice : private juce::AsyncUpdater
{
public:
    ValuesNotice() = default;
    ~ValuesNotice() override;
    ValuesNotice (const ValuesNotice&) = delete;
    ValuesNotice& operator= (const ValuesNotice&) = delete;

    // Message thread: the VST3 host's component handler, or null.
    void setHandler (Steinberg::FUnknown* handler);

    // Any thread but the audio thread: the host is told on the message thread.
    void announce();

private:
    void handleAsyncUpdate() override;

    Steinberg::Vst::IComponentHandler* handler = nullptr; // a reference of our own
    std::atomic<bool> hasHandler { false };
};
