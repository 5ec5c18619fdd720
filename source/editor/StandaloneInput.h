// The standalone app's audio setup, as the framework's standalone wrapper holds
// it. The only place that knows that wrapper: in a host both functions find no
// standalone app and do nothing. Message thread only.
#pragma once

#include "editor/InputNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tonvelui
{

// How audio reaches `processor` when it runs as the standalone app; in a host,
// a state with `standalone` false.
InputState standaloneInputState (const juce::AudioProcessor& processor);

// Opens the app's audio settings (devices and "Mute audio input"); nothing in a host.
void showStandaloneAudioSettings();

} // namespace tonvelui
