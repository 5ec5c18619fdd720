// The processor's window, for the plug-in's formats and the window's own tests: linked as
// an object into each of them, so that only what really opens windows carries one.
#include "editor/TonvelEditor.h"
#include "engine/EditorFactory.h"

juce::AudioProcessorEditor* createTonvelEditor (TonvelProcessor& processor)
{
    return new TonvelEditor (processor);
}
