// What the command says about itself: its version, and a manual page that
// documents every option its help lists, with the same ranges and defaults.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

using namespace apptest;

namespace
{

// Standard output alone, so that anything on standard error shows as a difference.
juce::String standardOutputOf (const juce::StringArray& args)
{
    juce::StringArray command { TONVEL_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return "(not started)";
    const auto said = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return said;
}

// Every option named in a text: a word that starts with one or two hyphens and a letter.
std::set<std::string> optionsIn (const std::string& text)
{
    static const std::regex option ("(^|[^A-Za-z0-9-])(--?[a-z][a-z0-9-]*)");
    std::set<std::string> found;
    for (std::sregex_iterator i (text.begin(), text.end(), option), end; i != end; ++i)
        found.insert ((*i)[2]);
    return found;
}

// The manual page as its text reads, the tags of its option entries (the line
// after each .TP) and what each option's entry says.
struct ManualPage
{
    std::set<std::string> tagged;
    std::map<std::string, std::string> entries; // by the first option of its tag
};

ManualPage readManualPage (const juce::File& file)
{
    ManualPage page;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().replace ("\\-", "-").replace ("\\&", ""));
    std::string* entry = nullptr;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith (".TP") && i + 1 < lines.size())
        {
            const auto tag = optionsIn (lines[++i].toStdString());
            page.tagged.insert (tag.begin(), tag.end());
            // The first option in the line's order, not the set's.
            std::smatch first;
            const auto tagLine = lines[i].toStdString();
            entry = std::regex_search (tagLine, first, std::regex ("--?[a-z][a-z0-9-]*")) ? &page.entries[first.str()] : nullptr;
        }
        else if (lines[i].startsWith (".SH") || lines[i].startsWith (".SS") || lines[i].startsWith (".PP"))
            entry = nullptr;
        else if (entry != nullptr)
            *entry += (lines[i].startsWith (".") ? lines[i].fromFirstOccurrenceOf (" ", false, false) : lines[i])
                          .unquoted().toStdString()
                      + " ";
    }
    return page;
}

} // namespace

TEST (SelfDescription, VersionIsOneLineOnStandardOutput)
{
    // The framework's own account of its version ("JUCE v7.0.5"), not the macros the command prints.
    const auto framework = juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false);
    const juce::String expected = juce::String ("tonvel-render ") + JucePlugin_VersionString + " (JUCE " + framework + ")\n";
    ASSERT_TRUE (std::regex_match (expected.toStdString(), std::regex ("tonvel-render [0-9]+\\.[0-9]+\\.[0-9]+ \\(JUCE [0-9]+\\.[0-9]+\\.[0-9]+\\)\n")))
        << expected;

    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), monoBass (48000.0, 0.5, 1u));
    const juce::StringArray commandLines[] = { { "--version" }, { "analyze", "--version" }, { "in.wav", "out.wav", "--version" } };
    for (const auto& args : commandLines)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runRender (args, tmp.dir);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output, expected); // nothing on standard error either
        EXPECT_EQ (standardOutputOf (args), expected);
    }
    EXPECT_EQ (tmp.names(), juce::StringArray ({ "in.wav" })) << "--version rendered";

    const auto help = runRender ({ "--help" });
    EXPECT_TRUE (help.output.contains ("\n  --version ")) << help.output;
}

TEST (SelfDescription, ManualPageDocumentsEveryOptionOfTheHelp)
{
    const auto page = readManualPage (juce::File (TONVEL_MANUAL_DIR).getChildFile ("tonvel-render.1"));
    const auto help = runRender ({ "--help" }).output.toStdString();
    const auto listed = optionsIn (help);
    ASSERT_GE (listed.size(), 20u) << help;

    for (const auto& option : listed)
        EXPECT_EQ (page.tagged.count (option), 1u) << option << " has no entry in the manual page";
    for (const auto& option : page.tagged)
        EXPECT_EQ (listed.count (option), 1u) << option << " is in the manual page but not in --help";

    // Each help line that gives a range or a default: the page's entry gives the same.
    static const std::regex helpLine ("\n  (--?[a-z][a-z0-9-]*)[^\n]*?(?:, ([-0-9.]+) to ([-0-9.]+)[^\n]*?)?\\(default ([-0-9.]+|on|off)\\)");
    int compared = 0;
    for (std::sregex_iterator i (help.begin(), help.end(), helpLine), end; i != end; ++i, ++compared)
    {
        const auto option = (*i)[1].str();
        SCOPED_TRACE (option);
        const auto entry = page.entries.count (option) != 0 ? page.entries.at (option) : std::string();
        if ((*i)[2].matched)
        {
            EXPECT_NE (entry.find ((*i)[2].str() + " to " + (*i)[3].str()), std::string::npos) << entry;
        }
        EXPECT_NE (entry.find ("default " + (*i)[4].str()), std::string::npos) << entry;
    }
    EXPECT_GE (compared, 8); // the six settings, --block and --theme
}
