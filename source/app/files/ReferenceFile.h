#pragma once

#include "engine/offline/ReferenceMatch.h"

namespace tonvelapp
{

// Opens a reference bass with the command's checked readers (AudioInput): a mono
// or stereo WAV, AIFF or FLAC at a rate the plug-in analyses at. What is wrong
// with it is in `error`, never thrown.
tonvel::ReferenceFile openReference (const juce::File& file);

} // namespace tonvelapp
