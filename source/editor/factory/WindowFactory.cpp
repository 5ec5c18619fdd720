// The processor's window, for the plug-in's formats and the window's own tests: linked as
// an object into each of them, so that only what really opens windows carries one.
// The one place the window meets the renderer's file readers: it opens reference
// files with them, as the command line does.
#include "app/files/ReferenceFile.h"
#include "editor/TonvelEditor.h"
#include "engine/EditorFactory.h"

juce::AudioProcessorEditor* createTonvelEditor (TonvelProcessor& processor)
{
    auto* editor = new TonvelEditor (processor);
    editor->content.referenceOpener = tonvelapp::openReference;
    return editor;
}
