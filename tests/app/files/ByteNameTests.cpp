// File names that are not UTF-8, as older tools and archives make them, are read,
// listed, rendered and written under their own bytes.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace apptest;

namespace
{

juce::String fromBytes (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size())); }

bool existsAsBytes (const std::string& path) { return std::filesystem::is_regular_file (std::filesystem::path (path)); }

} // namespace

TEST (ByteNames, NamesThatAreNotUtf8AreRenderedUnderTheirOwnBytes)
{
    const std::string latin1 = "caf\xe9";
    struct Case
    {
        const char* name;
        std::string input;   // relative to the test folder
        std::string output;  // likewise; empty for a batch into "out"
        std::vector<std::string> written;
    };
    const Case cases[] = {
        { "input named in Latin-1", latin1 + ".wav", "plain-out.wav", { "plain-out.wav" } },
        { "output named in Latin-1", "plain.wav", latin1 + "-out.wav", { latin1 + "-out.wav" } },
        { "a folder holding one", "in", "", { "out/" + latin1 + ".wav", "out/plain.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const std::string root = tmp.dir.getFullPathName().toStdString() + "/";
        const auto a = monoBass (44100.0, 2.0, 9u);
        writeAudio (tmp.file ("plain.wav"), a);
        tmp.file ("in").createDirectory();
        tmp.file ("out").createDirectory();
        std::filesystem::copy_file (root + "plain.wav", root + latin1 + ".wav");
        std::filesystem::copy_file (root + "plain.wav", root + "in/" + latin1 + ".wav");
        std::filesystem::copy_file (root + "plain.wav", root + "in/plain.wav");

        const auto run = c.output.empty() ? runRender ({ "--out-dir", fromBytes (root + "out"), fromBytes (root + c.input) })
                                          : runRender ({ fromBytes (root + c.input), fromBytes (root + c.output) });
        EXPECT_EQ (run.output.contains ("caf"), run.output.contains ("caf\\xe9")) << "named, then escaped: " << run.output;
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.contains (fromBytes (latin1))) << "shown escaped";
        for (const auto& w : c.written)
        {
            EXPECT_TRUE (existsAsBytes (root + w)) << w;
            EXPECT_EQ (readAudio (juce::File (fromBytes (root + w))).length(), a.length()) << w;
        }
    }
}

// The batch's closing table lines its columns up by the names as printed: an
// escaped byte takes four columns, a character of several UTF-8 bytes one.
TEST (ByteNames, TheBatchTableLinesUpByTheNamesAsPrinted)
{
    TempDir tmp;
    const std::string root = tmp.dir.getFullPathName().toStdString() + "/";
    tmp.file ("in").createDirectory();
    tmp.file ("out").createDirectory();
    writeAudio (tmp.file ("in/plain.wav"), monoBass (44100.0, 1.0, 3u));
    const std::vector<std::pair<std::string, juce::String>> names = {
        { "plain.wav", "plain.wav" },
        { "caf\xe9\xe9.wav", "caf\\xe9\\xe9.wav" },            // Latin-1, the longest as printed
        { "\xc3\xa7\xc3\xa9\xc3\xa9\xc3\xa9.wav", juce::String::fromUTF8 ("\xc3\xa7\xc3\xa9\xc3\xa9\xc3\xa9.wav") }, // UTF-8, the longest in bytes
    };
    for (const auto& n : names)
        if (n.first != "plain.wav")
            std::filesystem::copy_file (root + "in/plain.wav", root + "in/" + n.first);

    const auto run = runRender ({ "--out-dir", fromBytes (root + "out"), fromBytes (root + "in") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::StringArray lines;
    lines.addLines (run.output);
    int headerAt = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("file ") && lines[i].contains ("  notes  "))
            headerAt = i;
    ASSERT_GE (headerAt, 0) << run.output;
    // The notes column ends where its heading does: the widest name plus two spaces before it.
    const int notesEnd = lines[headerAt].indexOf ("notes") + 5;
    EXPECT_EQ (notesEnd, static_cast<int> (juce::String ("caf\\xe9\\xe9.wav").length()) + 7) << lines[headerAt];
    for (const auto& n : names)
    {
        SCOPED_TRACE (n.second);
        int row = -1;
        for (int i = headerAt + 1; i < lines.size(); ++i)
            if (lines[i].startsWith (n.second + " "))
                row = i;
        ASSERT_GE (row, 0) << run.output;
        const auto& line = lines[row];
        EXPECT_TRUE (line.substring (n.second.length(), notesEnd - 5).trim().isEmpty()) << line;
        EXPECT_TRUE (line.substring (notesEnd - 5, notesEnd).trim().containsOnly ("0123456789")) << line;
        EXPECT_TRUE (line.substring (notesEnd - 5, notesEnd).trim().isNotEmpty()) << line;
        EXPECT_EQ (line[notesEnd], ' ') << line;
    }
}

// Control characters in a name are shown escaped as well, in every line and
// table: raw, an escape sequence retitles the terminal or clears it, a newline
// or a carriage return splits a line and a table's row.
TEST (ByteNames, ControlCharactersInNamesAreShownEscaped)
{
    TempDir tmp;
    const std::string root = tmp.dir.getFullPathName().toStdString() + "/";
    const auto shownRoot = fromBytes (root);
    for (const auto* folder : { "in", "out" })
        tmp.file (folder).createDirectory();
    struct Name
    {
        std::string bytes;
        juce::String shown;
        bool audio;
    };
    // In the order a batch takes them.
    const Name cleared { "cle\x1b[2Jar\r\x7f.wav", "cle\\x1b[2Jar\\x0d\\x7f.wav", false };
    const Name titled { "title\x1b]0;owned\x07.wav", "title\\x1b]0;owned\\x07.wav", true };
    const Name split { "two\nlines.wav", "two\\x0alines.wav", true };
    for (const auto* n : { &cleared, &titled, &split })
    {
        const juce::File file (fromBytes (root + "in/" + n->bytes));
        if (n->audio)
            writeAudio (file, monoBass (44100.0, 1.0, 5u));
        else
            file.replaceWithText ("not audio at all");
    }
    const auto in = [&] (const Name& n) { return fromBytes (root + "in/" + n.bytes); };
    const auto shownIn = [&] (const Name& n) { return shownRoot + "in/" + n.shown; };

    struct Run
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        std::vector<juce::String> lines; // each matches exactly one line; '*' stands for any text
    };
    const Run runs[] = {
        { "a batch", { "--out-dir", fromBytes (root + "out"), "-j", "1", fromBytes (root + "in") }, 2,
          { "[1/3] " + cleared.shown + ": FAILED, skipped: " + shownIn (cleared) + " is not audio*",
            "[2/3] " + titled.shown + ": * notes, *", "[3/3] " + split.shown + ": * notes, *",
            cleared.shown + " *failed: " + shownIn (cleared) + " is not audio*", titled.shown + "  * dB *x",
            split.shown + " * dB *x", "Rendered 2 of 3 files * to " + shownRoot + "out; 1 failed" } },
        { "a render with a linked stem",
          { in (titled), fromBytes (root + split.bytes), "--link", in (split), fromBytes (root + titled.bytes) }, 0,
          { "Rendered * s of audio in * to " + shownRoot + split.shown,
            "Linked " + shownIn (split) + " rendered with the same corrections to " + shownRoot + titled.shown } },
        { "a render that fails", { in (cleared), fromBytes (root + "x.wav") }, 2,
          { "tonvel-render: " + shownIn (cleared) + " is not audio*" } },
    };
    // The line holds the pattern's pieces in order, the first at its start and the last at its end.
    const auto matches = [] (const juce::String& line, const juce::String& pattern) {
        juce::StringArray pieces;
        pieces.addTokens (pattern, "*", "");
        int at = 0;
        for (int i = 0; i < pieces.size(); ++i)
        {
            const bool last = i == pieces.size() - 1;
            const int found = last ? line.length() - pieces[i].length() : line.indexOf (at, pieces[i]);
            if (found < at || (i == 0 && found != 0) || (last && ! line.endsWith (pieces[i])))
                return false;
            at = found + pieces[i].length();
        }
        return true;
    };
    for (const auto& r : runs)
    {
        SCOPED_TRACE (r.name);
        const auto run = runRender (r.args);
        EXPECT_EQ (run.exitCode, r.exitCode) << run.output;
        for (auto p = run.output.getCharPointer(); ! p.isEmpty(); ++p)
            EXPECT_TRUE (*p == '\n' || (*p >= 0x20 && *p != 0x7f)) << "raw character " << static_cast<int> (*p) << " in\n" << run.output;
        juce::StringArray lines;
        lines.addLines (run.output);
        for (const auto& pattern : r.lines)
        {
            int found = 0;
            for (const auto& line : lines)
                found += matches (line, pattern) ? 1 : 0;
            EXPECT_EQ (found, 1) << "one line like " << pattern << " in\n" << run.output;
        }
    }
    EXPECT_TRUE (juce::File (fromBytes (root + "out/" + split.bytes)).existsAsFile());
    EXPECT_TRUE (juce::File (fromBytes (root + titled.bytes)).existsAsFile());
}
