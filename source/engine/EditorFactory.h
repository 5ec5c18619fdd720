// The processor's window is built by the editor layer, which the engine does not
// see: the engine declares the factory, the editor defines it.
#pragma once

namespace juce
{
class AudioProcessorEditor;
}

class TonvelProcessor;

juce::AudioProcessorEditor* createTonvelEditor (TonvelProcessor& processor);
