#include "editor/StandaloneInput.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace tonvelui
{

namespace
{
// The framework finds the holder among the desktop's windows, and only when this
// binary was loaded as the standalone app.
juce::StandalonePluginHolder* holder() { return juce::StandalonePluginHolder::getInstance(); }
} // namespace

InputState standaloneInputState (const juce::AudioProcessor& processor)
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return {};
    auto* h = holder();
    if (h == nullptr)
        return {};

    InputState state;
    state.standalone = true;
    auto* device = h->deviceManager.getCurrentAudioDevice();
    state.deviceOpen = device != nullptr && device->isOpen() && ! device->getActiveInputChannels().isZero();
    state.muted = static_cast<bool> (h->getMuteInputValue().getValue());
    return state;
}

void showStandaloneAudioSettings()
{
    if (auto* h = holder())
        h->showAudioSettingsDialog();
}

} // namespace tonvelui
