#pragma once

#include "app/reports/Report.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tonvelui
{
class Display;
}

namespace tonvelapp
{

struct PictureText
{
    juce::String title;    // e.g. the input's file name
    juce::String subtitle; // length, notes, settings
};

// The plug-in's display, fed frame by frame as the panel's poll feeds it from the
// frame queue, so the picture needs no record of every frame.
class PictureFeed
{
public:
    PictureFeed();
    ~PictureFeed();

    void add (const tonvel::Frame& frame);

    // The file is over: its last note counts too.
    tonvelui::Display& finish();

private:
    std::unique_ptr<tonvelui::Display> display;
};

// The note-balance display as the plug-in window draws it after hearing the whole
// file (its last notes and the file's summary), above a timeline of every note,
// before and after against the target, in theme `theme` (0..3).
juce::Image drawPicture (PictureFeed& feed, const Report& report, const PictureText& text, int theme);

juce::MemoryBlock encodePng (const juce::Image& image);

} // namespace tonvelapp
