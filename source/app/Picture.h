#pragma once

#include "Report.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tonvelapp
{

struct PictureText
{
    juce::String title;    // e.g. the input's file name
    juce::String subtitle; // length, notes, settings
};

// The note-balance display as the plug-in window draws it after hearing the whole
// file (its last notes and the file's summary), above a timeline of every note,
// before and after against the target, in theme `theme` (0..3).
juce::Image drawPicture (const std::vector<TimedFrame>& frames, const Report& report, const PictureText& text,
                         int theme);

juce::MemoryBlock encodePng (const juce::Image& image);

} // namespace tonvelapp
