// The processor's window for programs that run it without a screen (the engine's tests
// and benchmarks): there is none. Linked instead of the window, so they build and link
// no window or interface-kit code.
#include "engine/EditorFactory.h"

juce::AudioProcessorEditor* createTonvelEditor (TonvelProcessor&)
{
    return nullptr;
}
