#include "kit/Theme.h"

namespace ostrelui
{
namespace
{
// Red, green, blue per role; the alpha byte is forced to FF by makeTheme.
constexpr juce::uint32 themeTable[numThemes][numThemeRoles] = {
    // Orange Fire
    { 0x100D0C, 0x1F1A17, 0x3A302A, 0x080605, 0xFBF3EC, 0xA3948A,
      0xFF7A1A, 0xFFE3A3, 0x8A4310, 0xFF4D5E, 0x57D98A },
    // Violet
    { 0x110D1D, 0x1E1930, 0x3A3158, 0x080611, 0xF0ECFA, 0x9B92B6,
      0xA97DFF, 0xFF6FB5, 0x4F3D8F, 0xFF5470, 0x4FE09A },
    // Orange x Violet
    { 0x120D1A, 0x201830, 0x3B2D55, 0x090610, 0xFAF1F4, 0xA294B2,
      0xFF7A1A, 0xB18CFF, 0x8A4310, 0xFF4D6D, 0x4FE09A },
    // Classic Teal
    { 0x12141A, 0x1B1E27, 0x2A2F3C, 0x0D0F14, 0xE6E8EE, 0x8A90A2,
      0x4FD1C5, 0xF6AD55, 0x2F6F6A, 0xFF5D6C, 0x3FBF6F },
};

const char* const themeKey = "theme";
} // namespace

Theme makeTheme (int index)
{
    const auto& row = themeTable[index];
    const auto opaque = [&row] (int role) { return juce::Colour (0xff000000u | row[role]); };

    return { opaque (0), opaque (1), opaque (2), opaque (3), opaque (4), opaque (5),
             opaque (6), opaque (7), opaque (8), opaque (9), opaque (10) };
}

Theme& pal()
{
    static Theme current = makeTheme (0);
    return current;
}

const juce::StringArray& themeNames()
{
    static const juce::StringArray names { "Orange Fire", "Violet", "Orange x Violet", "Classic Teal" };
    return names;
}

juce::PropertiesFile::Options prefsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Tonvel";
    o.filenameSuffix = ".settings";
    o.folderName = "Tonvel";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

int loadTheme()
{
    // Reading never marks the file dirty, so closing it writes nothing.
    juce::PropertiesFile file (prefsOptions());
    return juce::jlimit (0, numThemes - 1, file.getIntValue (themeKey, 0));
}

void saveTheme (int index)
{
    juce::PropertiesFile file (prefsOptions());
    file.setValue (themeKey, index);

    // Write now rather than after the 3 s save delay: the file object is about
    // to close, and the next window may open before the delay would run out.
    file.saveIfNeeded();
}
} // namespace ostrelui
