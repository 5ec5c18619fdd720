// The processor's window is built outside the engine, which sees no window header and
// links no window code: the plug-in's formats link the window's factory
// (editor/factory), and what runs the engine without a screen links a window-less one
// (engine/windowless).
#pragma once

namespace juce
{
class AudioProcessorEditor;
}

class TonvelProcessor;

juce::AudioProcessorEditor* createTonvelEditor (TonvelProcessor& processor);
