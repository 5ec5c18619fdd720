// Colour themes, the process-wide palette and the per-user settings file that
// remembers which theme the user picked. Message thread only.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace ostrelui
{
// Eleven opaque colours in fixed roles. The order is the order of a row in the
// theme table and must not change.
struct Theme
{
    juce::Colour background; // panel background
    juce::Colour panel;      // cards, combo boxes, menus, alert windows
    juce::Colour raised;     // button and knob bodies, the note display
    juce::Colour well;       // deepest surfaces: text boxes, tooltips, knob tracks
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour accent;
    juce::Colour accent2;
    juce::Colour accentDark;
    juce::Colour warn;
    juce::Colour good;
};

constexpr int numThemes = 4;
constexpr int numThemeRoles = 11;

// Theme `index` (0..3) with every colour fully opaque.
Theme makeTheme (int index);

// The one palette every drawing call of the process reads; starts as theme 0.
Theme& pal();

// The palette of a drawing made outside the window (a picture, a test): installed
// for as long as the scope lives, the one it found put back however it ends.
class PaletteScope
{
public:
    PaletteScope() : saved (pal()) {}
    explicit PaletteScope (const Theme& theme) : saved (pal()) { pal() = theme; }
    ~PaletteScope() { pal() = saved; }
    PaletteScope (const PaletteScope&) = delete;
    PaletteScope& operator= (const PaletteScope&) = delete;

private:
    const Theme saved;
};

// Names in the order of the theme table, as the settings menu shows them.
const juce::StringArray& themeNames();

// Every reader and writer of the settings file opens it with these options.
juce::PropertiesFile::Options prefsOptions();

// The stored theme index, always 0..3; 0 when there is no usable file.
int loadTheme();

// Stores `index` as "theme"; the file is written only when the value changes.
void saveTheme (int index);
} // namespace ostrelui
