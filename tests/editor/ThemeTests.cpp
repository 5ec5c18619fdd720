/*
 * Checks the four colour themes against fixed values and the way the chosen theme index is kept in
 * a settings file. The colour tests read makeTheme and the shared palette and need no file. The
 * settings tests work on one path built by their fixture: raw XML is put there, loadTheme or
 * saveTheme runs, and the result is judged by the returned index, the file's text or its parsed
 * content. One test checks that prefsOptions gives that same path, and the others depend on this
 * match.
 */
#include "ScopedHome.h"
#include "ScopedPalette.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using ostrelui::Theme;

// Pointers to members, so one loop can visit the colours by index. The order must follow the rows
// of expectedRgb: entry 6 is accent, and row 6 holds the accent colours.
const juce::Colour Theme::* const roles[] = { &Theme::background, &Theme::panel, &Theme::raised,
                                              &Theme::well, &Theme::text, &Theme::textDim,
                                              &Theme::accent, &Theme::accent2, &Theme::accentDark,
                                              &Theme::warn, &Theme::good };

// The theme table as the designers handed it over, one row per role.
const juce::uint32 expectedRgb[11][4] = {
    { 0x100D0C, 0x110D1D, 0x120D1A, 0x12141A }, { 0x1F1A17, 0x1E1930, 0x201830, 0x1B1E27 },
    { 0x3A302A, 0x3A3158, 0x3B2D55, 0x2A2F3C }, { 0x080605, 0x080611, 0x090610, 0x0D0F14 },
    { 0xFBF3EC, 0xF0ECFA, 0xFAF1F4, 0xE6E8EE }, { 0xA3948A, 0x9B92B6, 0xA294B2, 0x8A90A2 },
    { 0xFF7A1A, 0xA97DFF, 0xFF7A1A, 0x4FD1C5 }, { 0xFFE3A3, 0xFF6FB5, 0xB18CFF, 0xF6AD55 },
    { 0x8A4310, 0x4F3D8F, 0x8A4310, 0x2F6F6A }, { 0xFF4D5E, 0xFF5470, 0xFF4D6D, 0xFF5D6C },
    { 0x57D98A, 0x4FE09A, 0x4FE09A, 0x3FBF6F },
};

TEST (Themes, EveryColourIsOpaqueAndMatchesTheTable)
{
    for (int t = 0; t < ostrelui::numThemes; ++t)
    {
        const auto theme = ostrelui::makeTheme (t);
        for (int r = 0; r < 11; ++r)
        {
            SCOPED_TRACE (testing::Message() << "theme " << t << " role " << r);
            // The table holds no alpha, so full alpha is put in here: 0x100D0C is compared as
            // 0xFF100D0C, and a translucent colour fails even when its RGB is right.
            EXPECT_EQ ((theme.*roles[r]).getARGB(), 0xff000000u | expectedRgb[r][t]);
        }
    }
}

TEST (Themes, NamesAndPalette)
{
    EXPECT_EQ (ostrelui::themeNames(),
               juce::StringArray ({ "Orange Fire", "Violet", "Orange x Violet", "Classic Teal" }));

    // One palette for the whole process, replaced as a whole.
    const ScopedPalette palette;
    // Taken before the palette is replaced, so the checks below show that a reference held earlier
    // sees the new colours.
    auto& first = ostrelui::pal();
    ostrelui::pal() = ostrelui::makeTheme (3);
    EXPECT_EQ (&first, &ostrelui::pal());
    EXPECT_EQ (first.accent, ostrelui::makeTheme (3).accent);
}

TEST (Themes, SettingsOptions)
{
    const auto o = ostrelui::prefsOptions();
    // Name, suffix and folder make up the file's path; changing one would leave settings already
    // saved behind at the old place.
    EXPECT_EQ (o.applicationName, "Tonvel");
    EXPECT_EQ (o.filenameSuffix, ".settings");
    EXPECT_EQ (o.folderName, "Tonvel");
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);
}

// Every settings test runs in its own home folder, so the user's real settings
// are never read or written.
class SettingsFile : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override { ASSERT_TRUE (home.dir.isDirectory()); }

    void writeSettings (const juce::String& xml)
    {
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        // Plain line feeds keep the text on disk equal to the string passed in, which the tests
        // comparing whole files need.
        ASSERT_TRUE (settings.replaceWithText (xml, false, false, "\n"));
    }

    // Nothing is escaped, so name and val must be free of XML special characters.
    static juce::String valueXml (const juce::String& name, const juce::String& val)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + name + "\" val=\""
               + val + "\"/>\n</PROPERTIES>\n";
    }

    ScopedHome home;
    // Built from home, so it must stay declared after it.
    juce::File settings = home.dir.getChildFile ("Tonvel/Tonvel.settings");
};

TEST_F (SettingsFile, LivesInTheFrameworksDefaultPlace)
{
    EXPECT_EQ (ostrelui::prefsOptions().getDefaultFile(), settings);
}

TEST_F (SettingsFile, NoFileReadsAsThemeZeroAndCreatesNothing)
{
    EXPECT_EQ (ostrelui::loadTheme(), 0);
    EXPECT_FALSE (settings.exists());
    EXPECT_FALSE (settings.getParentDirectory().exists());
}

TEST_F (SettingsFile, StoredValuesAreReadAndClamped)
{
    // Each content is a key and a value split at the bar. Numbers are clamped to 0..3, so 7 gives
    // 3 and -2 gives 0; 1abc gives its leading 1, and a key in another case is not found.
    const struct
    {
        const char* content;
        int expected;
    } cases[] = {
        { "theme|2", 2 },   { "theme|3", 3 },      { "theme|7", 3 },     { "theme|-2", 0 },
        { "theme|abc", 0 }, { "theme|1abc", 1 },   { "theme|", 0 },      { "Theme|2", 0 },
        { "THEME|3", 0 },   { "other|2", 0 },
    };

    for (const auto& c : cases)
    {
        const auto parts = juce::StringArray::fromTokens (c.content, "|", "");
        SCOPED_TRACE (c.content);
        writeSettings (valueXml (parts[0], parts[1]));
        EXPECT_EQ (ostrelui::loadTheme(), c.expected);
    }
}

TEST_F (SettingsFile, UnusableFilesReadAsThemeZero)
{
    // The second text is cut off before its tags close; the last is well formed but has the wrong
    // root tag, so its 2 must not be used.
    for (const char* content : { "", "<PROPERTIES><VALUE name=\"theme\" val=\"2\"", "not xml at all",
                                 "<OTHER><VALUE name=\"theme\" val=\"2\"/></OTHER>" })
    {
        SCOPED_TRACE (content);
        writeSettings (content);
        EXPECT_EQ (ostrelui::loadTheme(), 0);
    }
}

TEST_F (SettingsFile, ReadingNeverWrites)
{
    // The value 7 reads as 3, but the clamped number must not be stored. The trailing comment is
    // there to show up a rewrite of the file.
    const auto original = valueXml ("theme", "7") + "<!-- untouched -->\n";
    writeSettings (original);
    EXPECT_EQ (ostrelui::loadTheme(), 3);
    EXPECT_EQ (settings.loadFileAsString(), original);
}

TEST_F (SettingsFile, SavingKeepsOtherKeysAndWritesAtOnce)
{
    writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                   "  <VALUE name=\"zoom\" val=\"1.5\"/>\n  <VALUE name=\"Theme\" val=\"1\"/>\n</PROPERTIES>\n");

    ostrelui::saveTheme (2);

    // Parsed straight after the save, with no wait, although the options allow a delay of 3000 ms.
    // Theme and theme must remain two separate keys.
    const auto xml = juce::parseXML (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    std::map<juce::String, juce::String> values;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");

    const std::map<juce::String, juce::String> expected { { "zoom", "1.5" }, { "Theme", "1" }, { "theme", "2" } };
    EXPECT_EQ (values, expected);
    EXPECT_EQ (ostrelui::loadTheme(), 2);
}

TEST_F (SettingsFile, SavingTheStoredValueLeavesTheFileAlone)
{
    const auto original = valueXml ("theme", "2") + "<!-- untouched -->\n";
    writeSettings (original);

    ostrelui::saveTheme (2);
    EXPECT_EQ (settings.loadFileAsString(), original);

    // A different value must change the text, which shows that the comparison above can tell a
    // write from none.
    ostrelui::saveTheme (1);
    EXPECT_NE (settings.loadFileAsString(), original);
    EXPECT_EQ (ostrelui::loadTheme(), 1);
}

TEST_F (SettingsFile, FirstSaveCreatesTheFile)
{
    // No settings were written beforehand, so saving has to make the folder as well as the file.
    ostrelui::saveTheme (3);
    ASSERT_TRUE (settings.existsAsFile());
    EXPECT_EQ (ostrelui::loadTheme(), 3);
}
} // namespace
