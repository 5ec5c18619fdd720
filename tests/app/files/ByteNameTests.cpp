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
