/*
 * Wraps AudioInput so that opening a reference gives its rate, length and stream, or the
 * exception's message in `error`.
 */
#include "app/files/ReferenceFile.h"

#include "app/Errors.h"
#include "app/files/AudioIO.h"

namespace tonvelapp
{

tonvel::ReferenceFile openReference (const juce::File& file)
{
    tonvel::ReferenceFile opened;
    try
    {
        auto input = std::make_unique<AudioInput> (file);
        // Rate and length are taken before the move below empties `input`.
        opened.rate = input->format().rate;
        opened.length = input->length();
        opened.stream = std::move (input);
    }
    catch (const std::exception& e)
    {
        opened.error = juce::String::fromUTF8 (e.what());
    }
    return opened;
}

} // namespace tonvelapp
